#pragma once
// Confinement of viewer paths. A viewer path is relative to one root and
// written with "/": UTF-8 of at most 1024 bytes, no NUL, no backslash, no
// empty, "." or ".." component; the empty path names the root itself.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fileops/error.h"

namespace zov_desktop::fileops {

inline constexpr std::size_t kMaxViewerPathBytes = 1024;
inline constexpr std::size_t kMaxNameBytes = 255;

// The components of a viewer path in order; the empty path gives none.
// "FILE_PATH_REFUSED" when the path breaks the rules.
Expected<std::vector<std::string>> split_path(std::string_view viewer_path);

// Where viewer paths lead. Either a base folder, under whose real path every
// result must lie, or drive letters, where the first component names a
// drive ("C:") whose root is "C:\" and nothing is contained. The agent builds
// the base folder "/"; other folders serve tests. A Root never changes and is
// cheap to copy, so every file-operation thread gets its own.
class Root {
 public:
  static Root folder(std::string base);
  static Root file_system() { return folder("/"); }
  static Root drive_letters();

  bool is_drive_letters() const { return drive_letters_; }
  const std::string& base() const { return base_; }

  // The real absolute path with every link followed: "FILE_PATH_REFUSED"
  // (path rules, no drive, outside the base), "FILE_READ_FAILED" (the base
  // itself does not resolve) or "FILE_NOT_FOUND" (the path does not resolve).
  Expected<std::string> resolve(std::string_view viewer_path) const;

  // Drive-letter form: the names "A:" to "Z:" whose roots exist, in letter
  // order. Base-folder form: none (not an empty list).
  std::optional<std::vector<std::string>> drives() const;

 private:
  Root(std::string base, bool drive_letters) : base_(std::move(base)), drive_letters_(drive_letters) {}

  std::string base_;
  bool drive_letters_ = false;
};

// An existing entry: its folder resolved with Root::resolve, its last
// component used unchanged, so a link stays a link (a dangling link is an
// entry too). The root itself and a bare drive are "FILE_PATH_REFUSED"; a
// missing entry is "FILE_NOT_FOUND".
Expected<std::string> resolve_entry(const Root& root, std::string_view viewer_path);

// Whether `name` may name a new entry: 1 to 255 bytes, not "." or "..", no
// "/" and no NUL. Backslashes and colons are allowed.
bool valid_new_name(std::string_view name);

// `folder` joined with `name`, without doubling a trailing "/".
std::string join_path(std::string_view folder, std::string_view name);

// Whether `path` is `folder` or lies below it, compared component by
// component ("/data/abc" is not under "/data/ab").
bool path_within(std::string_view path, std::string_view folder);

}  // namespace zov_desktop::fileops
