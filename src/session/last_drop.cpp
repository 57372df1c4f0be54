#include "session/last_drop.h"

#include <cmath>

namespace zov_desktop::session {
namespace {

constexpr std::uint64_t kMaxAfterSec = 8'640'000;  // 100 days

}  // namespace

bool is_temporary_close(std::uint16_t code) {
  switch (code) {
    case 1001:
    case 1006:
    case 1011:
    case 1012:
    case 1013:
    case 4503:
      return true;
    default:
      return false;
  }
}

bool is_temporary(const link::EndReason& reason) {
  if (const auto* peer = std::get_if<link::EndReason::ByPeer>(&reason.value)) return is_temporary_close(peer->code);
  return true;
}

json::Value last_drop(const link::EndReason& reason, double after_sec, bool in_session) {
  std::uint64_t after = 0;
  if (after_sec >= static_cast<double>(kMaxAfterSec)) {
    after = kMaxAfterSec;
  } else if (after_sec > 0) {
    after = static_cast<std::uint64_t>(std::floor(after_sec));
  }
  json::Value drop = json::Value::object();
  drop["after_sec"] = after;
  drop["in_session"] = in_session;
  drop["transfer"] = false;
  if (const auto* peer = std::get_if<link::EndReason::ByPeer>(&reason.value)) {
    drop["why"] = "closed";
    drop["code"] = peer->code;
  } else if (std::holds_alternative<link::EndReason::PingTimeout>(reason.value)) {
    drop["why"] = "ping_timeout";
  } else if (std::holds_alternative<link::EndReason::WriteTimeout>(reason.value)) {
    drop["why"] = "write_timeout";
  } else {
    drop["why"] = "io";
  }
  return drop;
}

}  // namespace zov_desktop::session
