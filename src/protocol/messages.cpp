#include "protocol/messages.h"

namespace zov_desktop::protocol {

json::Value hello(std::string_view ticket, std::string_view version, std::string_view model,
                  const std::optional<json::Value>& last_drop) {
  json::Value caps = json::Value::array();
  for (const auto cap : kCaps) caps.push_back(cap);
  json::Value msg{{"t", "hello"},     {"v", 2},         {"ticket", ticket}, {"zov_version", version},
                  {"android", 1},     {"model", model}, {"caps", std::move(caps)}};
  if (last_drop) msg["last_drop"] = *last_drop;
  return msg;
}

json::Value session_accept(std::string_view session_uid, std::uint32_t w, std::uint32_t h,
                           const Capture& capture) {
  return json::Value{{"t", "session.accept"},
                     {"session_uid", session_uid},
                     {"screen", {{"w", w}, {"h", h}, {"rotation", 0}}},
                     {"capture", capture.to_value()}};
}

json::Value session_reject(std::string_view reason) {
  return json::Value{{"t", "session.reject"}, {"reason", reason}};
}

json::Value session_end(std::string_view session_uid, std::string_view reason) {
  return json::Value{{"t", "session.end"}, {"session_uid", session_uid}, {"reason", reason}};
}

json::Value capture_state(const Capture& capture, std::uint32_t w, std::uint32_t h, bool capturing,
                          const std::optional<std::string>& reason) {
  json::Value msg = capture.to_value();
  msg["t"] = "capture.state";
  msg["w"] = w;
  msg["h"] = h;
  msg["rotation"] = 0;
  msg["capturing"] = capturing;
  if (reason) msg["reason"] = *reason;
  return msg;
}

json::Value error(std::string_view code, std::string_view message, const std::optional<std::string>& ref) {
  json::Value msg{{"t", "error"}, {"code", code}, {"message", message}};
  if (ref) msg["ref"] = *ref;
  return msg;
}

}  // namespace zov_desktop::protocol
