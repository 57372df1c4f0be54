#pragma once
// Names received from the device API (staff and admin names), made safe to
// show: control characters dropped, at most 128 characters, trimmed.

#include <cstddef>
#include <string>
#include <string_view>

namespace zov_desktop::api {

inline constexpr std::size_t kMaxNameChars = 128;

// Drops U+0000..U+001F and U+007F..U+009F, keeps at most 128 of the other
// characters, then trims Unicode white space from both ends (the cut comes
// first, so leading white space counts toward the 128). Invalid UTF-8 bytes
// become U+FFFD.
std::string clean_name(std::string_view text);

// The number of characters (Unicode scalar values) of UTF-8 `text`; each
// invalid byte counts as one.
std::size_t char_count(std::string_view text);

}  // namespace zov_desktop::api
