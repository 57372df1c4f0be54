#pragma once
// The few UTF-8 text operations the device information needs. "Character"
// means one Unicode code point.

#include <cstddef>
#include <string>
#include <string_view>

namespace zov_desktop::sysinfo::utf8 {

bool is_valid(std::string_view bytes);

// `bytes` with every invalid sequence (each maximal ill-formed subpart)
// replaced by U+FFFD.
std::string repaired(std::string_view bytes);

// Whether `c` has the Unicode White_Space property.
bool is_white_space(char32_t c);

// The following take valid UTF-8.

// Without Unicode white space at either end.
std::string_view trimmed(std::string_view text);

// The first `count` characters (all of `text` when it has fewer).
std::string_view first_chars(std::string_view text, std::size_t count);

// Without the characters U+0000 to U+001F and U+007F to U+009F.
std::string without_controls(std::string_view text);

}  // namespace zov_desktop::sysinfo::utf8
