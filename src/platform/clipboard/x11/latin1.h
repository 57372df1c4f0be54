#pragma once
// The STRING selection target carries ISO Latin-1; the agent's texts are
// UTF-8.

#include <string>
#include <string_view>

namespace zov_desktop::platform::clipboard::x11 {

// Every byte is one code point.
std::string latin1_to_utf8(std::string_view latin1);

// Code points above U+00FF and bytes that are not valid UTF-8 become '?'.
std::string utf8_to_latin1(std::string_view utf8);

}  // namespace zov_desktop::platform::clipboard::x11
