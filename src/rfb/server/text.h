#pragma once
// Text helpers for what the viewer sends as its version.

#include <span>
#include <string>
#include <string_view>

namespace zov_desktop::rfb::server {

// The bytes as UTF-8, each maximal invalid subsequence replaced by U+FFFD.
std::string lossy_utf8(std::span<const unsigned char> bytes);

// The text in double quotes, with \", \\, \n, \r, \t, \0 escaped and other
// control characters written as \u{..}.
std::string quoted(std::string_view utf8);

}  // namespace zov_desktop::rfb::server
