#pragma once
// What the link's reader makes of one text message from the relay: a
// control message (a JSON object whose member "t" is a string), or the
// warning under which the message is dropped.

#include <cstddef>
#include <string_view>
#include <variant>

#include "json/json.h"

namespace zov_desktop::link {

// The longest text message that is parsed at all.
inline constexpr std::size_t kTextLimit = 131072;

enum class TextRefusal { Oversized, Invalid };

// "oversized text frame ignored", "invalid text frame ignored".
std::string_view warning(TextRefusal refusal);

std::variant<json::Value, TextRefusal> take_text(std::string_view text);

}  // namespace zov_desktop::link
