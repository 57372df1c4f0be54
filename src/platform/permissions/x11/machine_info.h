#pragma once
// The pretty host name from the text of /etc/machine-info: lines of
// KEY=VALUE in shell style, values optionally in single or double quotes,
// "#" and ";" lines are comments, a later assignment overrides an earlier one.

#include <optional>
#include <string>
#include <string_view>

namespace zov_desktop::platform::permissions::x11 {

// The value of PRETTY_HOSTNAME; none when absent or empty.
std::optional<std::string> pretty_hostname(std::string_view machine_info);

// Reads `path` (at most 64 KiB of it) and takes its PRETTY_HOSTNAME; none
// when the file cannot be read.
std::optional<std::string> read_pretty_hostname(const std::string& path);

}  // namespace zov_desktop::platform::permissions::x11
