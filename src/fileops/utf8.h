#pragma once

#include <string>
#include <string_view>

namespace zov_desktop::fileops {

// `bytes` as UTF-8 with every invalid sequence (each maximal ill-formed
// subpart) replaced by U+FFFD. Valid UTF-8 comes back unchanged.
std::string to_utf8_lossy(std::string_view bytes);

}  // namespace zov_desktop::fileops
