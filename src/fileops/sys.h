#pragma once
// Small wrappers over the POSIX calls the tree walks share: an owned file
// descriptor, renames that never replace, and bounded folder listings.

#include <sys/stat.h>

#include <climits>
#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fileops/error.h"

namespace zov_desktop::fileops {

class Fd {
 public:
  Fd() = default;
  explicit Fd(int fd) : fd_(fd) {}
  Fd(Fd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  Fd& operator=(Fd&& other) noexcept;
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }
  void reset();

 private:
  int fd_ = -1;
};

// The walks reach entries through folder descriptors and never build their
// paths, but an entry whose path would not fit PATH_MAX is refused all the
// same ("IO_ERROR"), as a call by path would fail; this also bounds how deep
// a walk recurses, whatever tree the viewer built.
inline constexpr std::size_t kMaxWalkedPathBytes = PATH_MAX - 1;

// The path length of `name` inside a folder whose path has `folder_bytes`.
inline std::size_t walked_path_bytes(std::size_t folder_bytes, std::string_view name) {
  return folder_bytes + 1 + name.size();
}

// Renames `from` (in folder `from_dir`) to `to` (in folder `to_dir`) only
// when `to` does not exist. Returns 0 or the error number, EEXIST when `to`
// exists. Volumes without RENAME_NOREPLACE go through rename_by_link.
int rename_noreplace(int from_dir, const char* from, int to_dir, const char* to);

// The fallback: hard-link `to`, then unlink `from`. Folders and volumes that
// cannot link fall back to a check followed by a plain rename.
int rename_by_link(int from_dir, const char* from, int to_dir, const char* to);

// An error number of a step that must not replace anything: EEXIST is the
// protocol's "EXISTS", the rest as os_error.
Error commit_error(int error_number);

// The folder holding `path` opened as a descriptor, and the last component.
struct Place {
  Fd folder;
  std::string name;
};
Expected<Place> open_parent(const std::string& path);

// Opens the folder `name` in `dir` for walking: never through a link, and
// only when it is still the folder that `expected` describes.
Expected<Fd> open_walked_folder(int dir, const std::string& name, const struct stat& expected);

// The names in the folder open at `dir`, without "." and "..", in listing
// order. More than `max_names` names: "TOO_MANY" (nothing more is held);
// a failure to read: "IO_ERROR".
Expected<std::vector<std::string>> list_names(int dir, std::size_t max_names);

}  // namespace zov_desktop::fileops
