#include "fileops/operations.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "fileops/copy.h"
#include "fileops/seam.h"
#include "fileops/sys.h"
#include "fileops/tree.h"

namespace zov_desktop::fileops {

namespace {

Outcome failed(Code code, std::uint64_t done = 0) { return Err{code, done}; }
Outcome failed(Error error, std::uint64_t done = 0) { return Err{error.code, done}; }

// The viewer path of an entry `name` in the viewer folder `folder`.
std::size_t child_path_bytes(std::string_view folder, std::string_view name) {
  return folder.empty() ? name.size() : folder.size() + 1 + name.size();
}

std::string_view last_component(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

std::string_view parent_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  return slash == 0 ? std::string_view("/") : path.substr(0, slash);
}

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

bool is_folder_followed(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The names differ, but only in the case of ASCII letters. Other differences
// are left to "EXISTS": a wrong guess then loses nothing.
bool differ_in_case_only(std::string_view a, std::string_view b) {
  if (a.size() != b.size() || a == b) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

int rename_path_noreplace(const std::string& from, const std::string& to) {
  return rename_noreplace(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str());
}

// The source entry and the real target folder of a move or copy.
struct Endpoints {
  std::string source;
  std::string folder;
};

Expected<Endpoints> endpoints(const Root& root, std::string_view from, std::string_view to) {
  auto source = resolve_entry(root, from);
  auto folder = root.resolve(to);
  if ((!source && source.error().code == Code::FilePathRefused) ||
      (!folder && folder.error().code == Code::FilePathRefused)) {
    return Code::FilePathRefused;
  }
  if (!source) return source.error();
  if (!folder) return folder.error();
  if (!is_folder_followed(*folder)) return Code::FileNotFound;
  // Into the source itself or below it.
  if (path_within(*folder, *source)) return Code::FilePathRefused;
  return Endpoints{std::move(source).value(), std::move(folder).value()};
}

}  // namespace

Outcome make_folder(const Root& root, std::string_view path, std::string_view name) {
  if (!valid_new_name(name)) return failed(Code::FilePathRefused);
  if (child_path_bytes(path, name) > kMaxViewerPathBytes) return failed(Code::FilePathRefused);
  auto folder = root.resolve(path);
  if (!folder) return failed(folder.error());
  if (!is_folder_followed(*folder)) return failed(Code::FileNotFound);
  const std::string target = join_path(*folder, name);
  if (exists(target)) return failed(Code::Exists);
  at_seam(Seam::Commit, name);
  if (::mkdir(target.c_str(), 0777) != 0) return failed(commit_error(errno));
  return Ok{1};
}

Outcome rename_entry(const Root& root, std::string_view path, std::string_view name) {
  if (path.empty() || !valid_new_name(name)) return failed(Code::FilePathRefused);
  const std::size_t slash = path.rfind('/');
  const std::string_view viewer_folder = slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
  if (child_path_bytes(viewer_folder, name) > kMaxViewerPathBytes) return failed(Code::FilePathRefused);
  auto entry = resolve_entry(root, path);
  if (!entry) return failed(entry.error());
  const std::string_view old_name = last_component(*entry);
  if (old_name == name) return Ok{0};
  const std::string folder(parent_of(*entry));
  const std::string renamed = join_path(folder, name);

  if (!exists(renamed)) {
    at_seam(Seam::Commit, name);
    if (const int error = rename_path_noreplace(*entry, renamed)) return failed(commit_error(error));
    return Ok{1};
  }
  // On a case-insensitive volume the new spelling names the entry itself;
  // the change goes through a temporary name. Any other name of the same
  // file (a hard link) is an existing entry like any other.
  if (!same_file(*entry, renamed) || !differ_in_case_only(old_name, name)) return failed(Code::Exists);
  const std::string temporary_leaf = "." + std::to_string(::getpid()) + ".zovrename";
  const std::string temporary = join_path(folder, temporary_leaf);
  at_seam(Seam::Commit, temporary_leaf);
  if (const int error = rename_path_noreplace(*entry, temporary)) return failed(os_error(error));
  at_seam(Seam::Commit, name);
  if (const int error = rename_path_noreplace(temporary, renamed)) {
    rename_path_noreplace(temporary, *entry);
    return failed(commit_error(error));
  }
  return Ok{1};
}

Outcome delete_entry(const Root& root, std::string_view path, const std::atomic<bool>& cancel) {
  if (path.empty()) return failed(Code::FilePathRefused);
  auto entry = resolve_entry(root, path);
  if (!entry) return failed(entry.error());
  auto size = measure_tree(*entry, false);
  if (!size) return failed(size.error());
  if (size->entries > kMaxEntries) return failed(Code::TooMany);
  std::uint64_t done = 0;
  if (auto error = remove_tree(*entry, cancel, done)) return failed(*error, done);
  return Ok{done};
}

Outcome move_entry(const Root& root, std::string_view from, std::string_view to, bool overwrite) {
  if (from.empty()) return failed(Code::FilePathRefused);
  const std::string_view name = last_component(from);
  if (child_path_bytes(to, name) > kMaxViewerPathBytes) return failed(Code::FilePathRefused);
  auto ends = endpoints(root, from, to);
  if (!ends) return failed(ends.error());
  const bool source_is_folder = is_folder(ends->source);
  const std::string target = join_path(ends->folder, name);
  const bool target_exists = exists(target);
  if (target_exists &&
      (!overwrite || source_is_folder || is_folder(target) || same_file(ends->source, target))) {
    return failed(Code::Exists);
  }
  at_seam(Seam::Commit, name);
  // Only an explicit overwrite of an existing file may replace it.
  const int error = target_exists
                        ? (::rename(ends->source.c_str(), target.c_str()) == 0 ? 0 : errno)
                        : rename_path_noreplace(ends->source, target);
  if (error != 0) return failed(commit_error(error));
  return Ok{1};
}

Outcome copy_entry(const Root& root, std::string_view from, std::string_view to, bool overwrite,
                   const std::atomic<bool>& cancel) {
  if (from.empty()) return failed(Code::FilePathRefused);
  const std::string_view name = last_component(from);
  if (child_path_bytes(to, name) > kMaxViewerPathBytes) return failed(Code::FilePathRefused);
  auto ends = endpoints(root, from, to);
  if (!ends) return failed(ends.error());
  const bool source_is_folder = is_folder(ends->source);
  auto size = measure_tree(ends->source, /*refuse_links=*/true, /*refuse_special=*/true);
  if (!size) return failed(size.error());
  const std::string target = join_path(ends->folder, name);
  const bool target_exists = exists(target);
  if (target_exists &&
      (!overwrite || source_is_folder || is_folder(target) || same_file(ends->source, target))) {
    return failed(Code::Exists);
  }
  if (size->entries > kMaxEntries) return failed(Code::TooMany);
  const auto space = free_space(ends->folder);
  if (space && *space < size->bytes) return failed(Code::FileNoSpace);
  std::uint64_t done = 0;
  if (auto error = copy_tree(ends->source, ends->folder, name, cancel, done, target_exists)) {
    return failed(*error, done);
  }
  return Ok{done};
}

}  // namespace zov_desktop::fileops
