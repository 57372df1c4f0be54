#pragma once
// The shape every control message the agent sends must have.

#include <array>
#include <string_view>

#include "fuzz/support/check.h"
#include "json/json.h"

namespace zov_desktop::fuzz {

inline bool upper_code(std::string_view code) {
  if (code.empty()) return false;
  for (const char c : code) {
    if (!((c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

// An object with a known kind; an "error" carries an upper-case code, a
// message and a "ref"; every other kind an "id" or the session's members.
inline void check_sent(const json::Value& message) {
  static constexpr std::array<std::string_view, 13> kKinds = {
      "error",       "file.ready",  "file.chunk",     "file.end",       "file.ack",
      "file.done",   "file.cancel", "file.op.result", "file.list.result", "session.reject",
      "session.accept", "capture.state", "clipboard.update"};
  FUZZ_CHECK(message.is_object());
  const auto t = json::text_member(message, "t");
  FUZZ_CHECK(t.has_value());
  bool known = false;
  for (const auto kind : kKinds) known = known || *t == kind;
  FUZZ_CHECK(known);
  if (*t == "error") {
    const auto code = json::text_member(message, "code");
    FUZZ_CHECK(code && upper_code(*code));
    FUZZ_CHECK(json::text_member(message, "message").has_value() && json::text_member(message, "ref").has_value());
  } else if (t->starts_with("file.")) {
    FUZZ_CHECK(json::text_member(message, "id").has_value());
  }
  FUZZ_CHECK(json::parse(json::write(message)).has_value());
}

}  // namespace zov_desktop::fuzz
