#pragma once
// Copying a tree. Only files and folders are copied (anything else is
// "IO_ERROR"), their data through one 1 MiB buffer, each file written under
// a temporary ".<name>.zovpart" that is created exclusively, never through a
// link, and renamed into place once synced.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fileops/error.h"

namespace zov_desktop::fileops {

inline constexpr std::size_t kCopyBlockBytes = 1024 * 1024;

// Copies the entry `source` (not followed when it is a link) as `name` into
// `target_folder`. Only the top entry may replace an existing file, and only
// when `replace_target`; inside the tree nothing is replaced ("EXISTS", for
// example when two child names convert to the same UTF-8 name). `cancel` is
// checked before every entry and every block; `done` grows by one per entry
// copied, and what is copied before a failure stays in place.
std::optional<Error> copy_tree(const std::string& source, const std::string& target_folder,
                               std::string_view name, const std::atomic<bool>& cancel,
                               std::uint64_t& done, bool replace_target = false);

// The temporary name of the `attempt`-th try for a file `name`: first
// ".<name>.zovpart", then ".<name>.<attempt>.zovpart"; a short name built on
// the process id when that would exceed 255 bytes.
std::string temporary_name(std::string_view name, unsigned attempt);

}  // namespace zov_desktop::fileops
