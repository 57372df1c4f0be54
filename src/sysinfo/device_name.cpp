#include <cstring>

#include <unistd.h>

#include "platform/permissions/x11/x11_permissions.h"
#include "sysinfo/sysinfo.h"
#include "sysinfo/utf8.h"

namespace zov_desktop::sysinfo {
namespace {

constexpr std::size_t kHostNameBuffer = 256;
constexpr std::string_view kLocalSuffix = ".local";

}  // namespace

std::optional<std::string> host_name() {
  char buffer[kHostNameBuffer] = {};
  if (gethostname(buffer, sizeof buffer) != 0) return std::nullopt;
  return std::string(buffer, strnlen(buffer, sizeof buffer));
}

std::optional<std::string> device_name() {
  return device_name(platform::permissions::x11::shared(), [] { return host_name(); });
}

std::optional<std::string> device_name(platform::permissions::PermissionsPlatform& platform,
                                       const std::function<std::optional<std::string>()>& host_name) {
  std::string candidate;
  const std::optional<std::string> computer = platform.computer_name();
  if (computer && !utf8::trimmed(utf8::repaired(*computer)).empty()) {
    candidate = utf8::repaired(*computer);
  } else {
    const std::optional<std::string> host = host_name();
    if (!host) return std::nullopt;
    candidate = utf8::repaired(*host);
    while (candidate.ends_with(kLocalSuffix)) candidate.resize(candidate.size() - kLocalSuffix.size());
  }
  const std::string_view name = utf8::trimmed(candidate);
  if (name.empty()) return std::nullopt;
  return std::string(utf8::first_chars(name, kMaxDeviceNameChars));
}

}  // namespace zov_desktop::sysinfo
