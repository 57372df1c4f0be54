#include "permissions/permissions.h"

#include <cerrno>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <pwd.h>
#include <unistd.h>

#include "platform/permissions/x11/x11_permissions.h"

namespace zov_desktop::permissions {
namespace {

bool full_disk_access_missing(const System& system) {
  const std::optional<std::string> home = system.home_folder();
  if (!home || home->empty()) return false;
  std::string path = *home;
  if (path.back() != '/') path += '/';
  path += kFullDiskProbe;
  const int error = system.open_probe(path);
  return error == EPERM || error == EACCES;
}

}  // namespace

System real_system() {
  return System{&platform::permissions::x11::shared(), [] { return home_folder(); },
                [](const std::string& path) { return open_probe(path); }};
}

std::optional<std::string> home_folder() {
  if (const char* home = std::getenv("HOME"); home && *home) return std::string(home);
  long size = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE &&
         buffer.size() < (1u << 20)) {
    buffer.resize(buffer.size() * 2);
  }
  if (!found || !found->pw_dir || !*found->pw_dir) return std::nullopt;
  return std::string(found->pw_dir);
}

int open_probe(const std::string& path) {
  if (path.find('\0') != std::string::npos) return EINVAL;
  // Non-blocking: a FIFO planted at the path must not hang the check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return errno;
  ::close(fd);
  return 0;
}

Missing check() { return check(real_system()); }

Missing check(const System& system) {
  Missing missing;
  missing.screen_recording = !system.platform->screen_capture_preflight();
  missing.accessibility = !system.platform->accessibility_trusted();
  missing.full_disk_access = full_disk_access_missing(system);
  return missing;
}

void request_missing(const Missing& missing) { request_missing(platform::permissions::x11::shared(), missing); }

void request_missing(PermissionsPlatform& platform, const Missing& missing) {
  if (missing.screen_recording) {
    platform.screen_capture_request();
    open_settings(platform, kPaneScreenCapture);
    if (missing.accessibility) prompt_accessibility(platform);
  } else if (missing.accessibility) {
    prompt_accessibility(platform);
    open_settings(platform, kPaneAccessibility);
  }
}

void open_settings(std::string_view pane) { open_settings(platform::permissions::x11::shared(), pane); }

void open_settings(PermissionsPlatform& platform, std::string_view pane) {
  std::string url(kSettingsUrlPrefix);
  url += pane;
  (void)platform.start_program(std::string(kOpenProgram), url);
}

SettingsOpener::SettingsOpener() : SettingsOpener(platform::permissions::x11::shared()) {}

SettingsOpener::SettingsOpener(PermissionsPlatform& platform) : platform_(platform) {}

void SettingsOpener::open(std::string_view pane) {
  if (running_->exchange(true)) return;
  std::string url(kSettingsUrlPrefix);
  url += pane;
  if (!platform_.start_program(std::string(kOpenProgram), url, [running = running_] { running->store(false); })) {
    running_->store(false);
  }
}

void prompt_accessibility() { prompt_accessibility(platform::permissions::x11::shared()); }

void prompt_accessibility(PermissionsPlatform& platform) { platform.accessibility_trusted_with_prompt(); }

}  // namespace zov_desktop::permissions
