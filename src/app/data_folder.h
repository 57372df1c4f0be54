#pragma once
// Where the agent keeps its one file of state ("code-attempts.json").

#include <filesystem>
#include <optional>
#include <string>

namespace zov_desktop::app {

// Names the per-user application-data folder.
inline constexpr char kBundleId[] = "app.kestova.support";
// The folder in the system's temporary folder used without a home folder.
inline constexpr char kFallbackFolder[] = "kes-tova-remote-desktop";

// The per-user folder: $XDG_DATA_HOME/<bundle id>, else
// <home>/.local/share/<bundle id>; none without a home folder.
std::optional<std::filesystem::path> user_data_folder(const std::optional<std::string>& home,
                                                     const std::optional<std::string>& xdg_data_home);

// The fallback in the shared temporary folder, made safe against other local
// users: created owner-only, and used only when it is a real folder (not a
// link) owned by this user with no access for others. Otherwise a fresh
// private folder "kes-tova-remote-desktop-XXXXXX" is made there, so a
// planted file or link is never followed (the count then lasts one run).
std::filesystem::path fallback_data_folder(const std::filesystem::path& temp_folder);

// The data folder of this process: the per-user folder, else the fallback.
std::filesystem::path data_folder();

}  // namespace zov_desktop::app
