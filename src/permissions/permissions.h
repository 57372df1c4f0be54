#pragma once
// The privacy permissions: which are missing, asking the system for them,
// and opening the matching pane of the system settings. Plain synchronous
// calls without shared state, usable from any thread; nothing is cached and
// nothing fails.
//
// Each operation has a form on the real system (the X11 platform, the
// user's home folder, the real file system) and a form taking the pieces, for
// tests.

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "permissions/missing.h"
#include "platform/permissions/permissions_platform.h"

namespace zov_desktop::permissions {

using platform::permissions::PermissionsPlatform;

// Settings panes.
inline constexpr std::string_view kPaneScreenCapture = "Privacy_ScreenCapture";
inline constexpr std::string_view kPaneAccessibility = "Privacy_Accessibility";
inline constexpr std::string_view kPaneAllFiles = "Privacy_AllFiles";

// The program that opens a settings pane, and the URL prefix the pane name
// follows.
inline constexpr std::string_view kOpenProgram = "/usr/bin/open";
inline constexpr std::string_view kSettingsUrlPrefix = "x-apple.systempreferences:com.apple.preference.security?";

// The file whose opening is refused without Full Disk Access, below the home
// folder.
inline constexpr std::string_view kFullDiskProbe = "Library/Application Support/com.apple.TCC/TCC.db";

// What check() reaches of the system.
struct System {
  PermissionsPlatform* platform = nullptr;
  // The user's home folder; none when there is none.
  std::function<std::optional<std::string>()> home_folder;
  // Opens `path` for reading only (never creating it) and closes it at once:
  // 0 when it opened, else the errno of the failure.
  std::function<int(const std::string& path)> open_probe;
};

// The X11 platform, home_folder() and open_probe() below.
System real_system();

// The HOME environment variable when set and not empty, else the home folder
// of the user database entry of the real user id.
std::optional<std::string> home_folder();

// The real open(2) probe; EINVAL for a path holding a zero byte.
int open_probe(const std::string& path);

// Screen Recording, then Accessibility, then Full Disk Access; shows nothing.
// Full Disk Access counts as missing only when opening the probe file is
// refused (EPERM or EACCES): no home folder, an absent file or any other
// failure count as granted.
Missing check();
Missing check(const System& system);

// Given the flags of a check just made: with Screen Recording missing, the
// screen-capture request, its settings pane, then the Accessibility prompt if
// Accessibility is missing too; else with Accessibility missing, the prompt
// and its pane; else nothing. Full Disk Access is never requested here. At
// most one pane opens per call.
void request_missing(const Missing& missing);
void request_missing(PermissionsPlatform& platform, const Missing& missing);

// Starts kOpenProgram with kSettingsUrlPrefix + `pane` and returns at once;
// a failure to start it is ignored.
void open_settings(std::string_view pane);
void open_settings(PermissionsPlatform& platform, std::string_view pane);

// open_settings, one at a time: while the opener started for an earlier
// call still runs, a call starts nothing (a page asking fifty times opens
// one settings window, not fifty). Any thread.
class SettingsOpener {
 public:
  SettingsOpener();  // the agent's platform
  explicit SettingsOpener(PermissionsPlatform& platform);
  void open(std::string_view pane);

 private:
  PermissionsPlatform& platform_;
  // Shared with the child's end, which may come after the opener is gone.
  std::shared_ptr<std::atomic<bool>> running_ = std::make_shared<std::atomic<bool>>(false);
};

// Lets the system show its Accessibility prompt; the answer is not used.
void prompt_accessibility();
void prompt_accessibility(PermissionsPlatform& platform);

}  // namespace zov_desktop::permissions
