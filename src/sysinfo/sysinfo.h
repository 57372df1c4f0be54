#pragma once
// The device information sent to the device API and the relay: the device
// name with the code redemption, the model text with the redemption and in
// every "hello". Nothing is cached: every call asks the system again. Each has
// a form taking its sources, for tests.

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/permissions/permissions_platform.h"

namespace zov_desktop::sysinfo {

inline constexpr std::size_t kMaxDeviceNameChars = 256;
inline constexpr std::size_t kMaxModelChars = 64;
inline constexpr std::string_view kSystemVersionPlist = "/System/Library/CoreServices/SystemVersion.plist";

// The computer name when it is not blank, else the host name with every
// trailing ".local" removed (exact case); invalid UTF-8 repaired with U+FFFD,
// Unicode white space trimmed, at most 256 characters; none when empty.
// Control characters are kept.
std::optional<std::string> device_name();
std::optional<std::string> device_name(platform::permissions::PermissionsPlatform& platform,
                                       const std::function<std::optional<std::string>()>& host_name);

// The host name's bytes (gethostname, up to the first zero byte, at most
// 256); none when the call fails.
std::optional<std::string> host_name();

// "macOS {} (Mac)" with the "ProductVersion" of SystemVersion.plist, or
// "macOS (Mac)" without one; control characters removed, trimmed, at most 64
// characters; never empty.
std::string model();
// The same from the file at `plist_path`.
std::string model(const std::string& plist_path);
// The same from the file's text: searched as text, not parsed as a property
// list. Text that is not valid UTF-8 counts as empty.
std::string model_from_text(std::string_view plist);

}  // namespace zov_desktop::sysinfo
