#include "fileops/root.h"

#include <sys/stat.h>

#include <climits>
#include <cstdlib>
#include <memory>

namespace zov_desktop::fileops {

namespace {

std::optional<std::string> real_path(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  return std::string(real.get());
}

bool is_ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

Expected<std::vector<std::string>> split_path(std::string_view viewer_path) {
  if (viewer_path.size() > kMaxViewerPathBytes ||
      viewer_path.find('\0') != std::string_view::npos ||
      viewer_path.find('\\') != std::string_view::npos) {
    return Code::FilePathRefused;
  }
  std::vector<std::string> components;
  if (viewer_path.empty()) return components;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = viewer_path.find('/', start);
    const std::string_view part = viewer_path.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (part.empty() || part == "." || part == "..") return Code::FilePathRefused;
    components.emplace_back(part);
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return components;
}

Root Root::folder(std::string base) { return Root(std::move(base), false); }

Root Root::drive_letters() { return Root(std::string(), true); }

Expected<std::string> Root::resolve(std::string_view viewer_path) const {
  auto components = split_path(viewer_path);
  if (!components) return components.error();

  std::string joined;
  std::size_t first = 0;
  if (drive_letters_) {
    const auto& parts = *components;
    if (parts.empty() || parts[0].size() != 2 || !is_ascii_letter(parts[0][0]) || parts[0][1] != ':') {
      return Code::FilePathRefused;
    }
    joined = parts[0] + "\\";
    first = 1;
  } else {
    joined = base_;
  }
  for (std::size_t i = first; i < components->size(); ++i) {
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += (*components)[i];
  }

  std::optional<std::string> real_base;
  if (!drive_letters_) {
    real_base = real_path(base_);
    if (!real_base) return Code::FileReadFailed;
  }
  auto real = real_path(joined);
  if (!real) return Code::FileNotFound;
  if (real_base && !path_within(*real, *real_base)) return Code::FilePathRefused;
  return std::move(*real);
}

std::optional<std::vector<std::string>> Root::drives() const {
  if (!drive_letters_) return std::nullopt;
  std::vector<std::string> names;
  for (char letter = 'A'; letter <= 'Z'; ++letter) {
    const std::string name{letter, ':'};
    struct stat st {};
    if (::stat((name + "\\").c_str(), &st) == 0) names.push_back(name);
  }
  return names;
}

Expected<std::string> resolve_entry(const Root& root, std::string_view viewer_path) {
  auto components = split_path(viewer_path);
  if (!components) return components.error();
  if (components->empty() || (root.is_drive_letters() && components->size() == 1)) {
    return Code::FilePathRefused;
  }
  const std::size_t last_slash = viewer_path.rfind('/');
  const std::string_view parent =
      last_slash == std::string_view::npos ? std::string_view() : viewer_path.substr(0, last_slash);
  auto folder = root.resolve(parent);
  if (!folder) return folder.error();
  std::string entry = join_path(*folder, components->back());
  struct stat st {};
  if (::lstat(entry.c_str(), &st) != 0) return Code::FileNotFound;
  return entry;
}

bool valid_new_name(std::string_view name) {
  return !name.empty() && name.size() <= kMaxNameBytes && name != "." && name != ".." &&
         name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string join_path(std::string_view folder, std::string_view name) {
  std::string joined(folder);
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

bool path_within(std::string_view path, std::string_view folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.remove_suffix(1);
  if (folder == "/") return !path.empty() && path.front() == '/';
  if (path.substr(0, folder.size()) != folder) return false;
  return path.size() == folder.size() || path[folder.size()] == '/';
}

}  // namespace zov_desktop::fileops
