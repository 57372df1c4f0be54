#include "link/end_reason.h"

#include <cstdio>

namespace zov_desktop::link {
namespace {

// A quoted text with the escapes of a debug listing: \" \\ \n \r \t \0 and
// \u{..} for the other control characters.
std::string quoted(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
          char buf[12];
          std::snprintf(buf, sizeof buf, "\\u{%x}", static_cast<unsigned>(static_cast<unsigned char>(c)));
          out += buf;
        } else {
          out += c;
        }
    }
  }
  out += '"';
  return out;
}

template <class... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::string EndReason::debug() const {
  return std::visit(Overloaded{
                        [](const ByPeer& p) {
                          return "ByPeer { code: " + std::to_string(p.code) + ", reason: " + quoted(p.reason) + " }";
                        },
                        [](const PingTimeout&) { return std::string("PingTimeout"); },
                        [](const WriteTimeout&) { return std::string("WriteTimeout"); },
                        [](const Io& io) { return "Io(" + quoted(io.text) + ")"; },
                    },
                    value);
}

EndReason closed_by_peer(const std::optional<CloseFrame>& frame) {
  if (!frame) return EndReason::ByPeer{1005, ""};
  return EndReason::ByPeer{frame->code, frame->reason};
}

std::string LinkError::display() const {
  return std::visit(Overloaded{
                        [](const Connect& c) { return "connect failed: " + c.cause; },
                        [](const NoWelcome&) { return std::string("no welcome in time"); },
                        [](const ClosedBeforeWelcome&) { return std::string("closed before welcome"); },
                        [](const BadWelcome&) { return std::string("bad welcome"); },
                    },
                    value);
}

}  // namespace zov_desktop::link
