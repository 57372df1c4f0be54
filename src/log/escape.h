#pragma once
// Texts from outside (servers, the relay, viewers) that go into log lines:
// control characters escaped, length bounded, so a peer cannot forge or
// flood records.

#include <cstddef>
#include <string>
#include <string_view>

namespace zov_desktop::log {

// Control bytes (below 0x20 and 0x7f) become \n, \r, \t or \xNN, the C1
// controls \u{NN}, bytes that are not UTF-8 \xNN, a backslash "\\"; the
// input is cut after `max_bytes` bytes (at a UTF-8
// character boundary) and "..." marks the cut.
std::string escaped(std::string_view text, std::size_t max_bytes = 256);

}  // namespace zov_desktop::log
