#include "session/redeem_answer.h"

#include "api/clean_name.h"
#include "api/redeem.h"
#include "protocol/ids.h"

namespace zov_desktop::session {
namespace {

constexpr std::size_t kMaxTokenBytes = 512;

bool token_ok(std::string_view token) {
  if (token.empty() || token.size() > kMaxTokenBytes) return false;
  for (const char c : token) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

std::string ascii_lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

api::Result<RedeemAnswer> check_redeem_answer(const json::Value& data, flavor::Flavor flavor) {
  const auto uid = api::str_member(data, "desktop_uid");
  if (!uid) return api::ApiError::bad_answer("desktop_uid");
  const auto ticket = api::str_member(data, "ticket");
  if (!ticket) return api::ApiError::bad_answer("ticket");
  const auto token = api::str_member(data, "desktop_token");
  if (!token) return api::ApiError::bad_answer("desktop_token");
  const auto url = api::str_member(data, "repeater_url");
  if (!url) return api::ApiError::bad_answer("repeater_url");

  if (!protocol::is_uuid(ascii_lower(*uid))) return api::ApiError::bad_answer("desktop_uid");
  if (!protocol::is_ticket(*ticket)) return api::ApiError::bad_answer("ticket");
  if (!token_ok(*token)) return api::ApiError::bad_answer("desktop_token");
  if (!flavor.repeater_allowed(*url)) return api::ApiError::bad_answer("repeater_url");

  return RedeemAnswer{*ticket, *token, *url, api::clean_name(api::str_member(data, "staff_name").value_or(""))};
}

}  // namespace zov_desktop::session
