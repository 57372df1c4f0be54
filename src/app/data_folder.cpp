#include "app/data_folder.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "permissions/permissions.h"

namespace zov_desktop::app {
namespace {

bool private_folder(const std::filesystem::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return false;
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0) {
    // Ours but open to others (made by an older run with another umask).
    return ::chmod(path.c_str(), 0700) == 0;
  }
  return true;
}

}  // namespace

std::optional<std::filesystem::path> user_data_folder(const std::optional<std::string>& home,
                                                     const std::optional<std::string>& xdg_data_home) {
  if (xdg_data_home && !xdg_data_home->empty() && xdg_data_home->front() == '/') {
    return std::filesystem::path(*xdg_data_home) / kBundleId;
  }
  if (!home || home->empty()) return std::nullopt;
  return std::filesystem::path(*home) / ".local" / "share" / kBundleId;
}

std::filesystem::path fallback_data_folder(const std::filesystem::path& temp_folder) {
  const auto folder = temp_folder / kFallbackFolder;
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) {
    if (private_folder(folder)) return folder;
  }
  std::string unique = (temp_folder / (std::string(kFallbackFolder) + "-XXXXXX")).string();
  const std::string name_template = unique;
  if (::mkdtemp(unique.data())) return unique;
  // The temporary folder takes no new folders: the unsafe one is never used;
  // the lockout then lives in memory only (its save fails harmlessly).
  return name_template;
}

std::filesystem::path data_folder() {
  const char* xdg = std::getenv("XDG_DATA_HOME");
  if (auto folder = user_data_folder(permissions::home_folder(), xdg ? std::optional<std::string>(xdg) : std::nullopt)) {
    return *folder;
  }
  std::error_code ec;
  auto temp = std::filesystem::temp_directory_path(ec);
  if (ec) temp = "/tmp";
  return fallback_data_folder(temp);
}

}  // namespace zov_desktop::app
