#pragma once
// Whole-tree steps of the file operations. Every walk goes through folder
// descriptors and never follows a link, so a folder swapped for a link while
// a walk runs cannot lead it outside the tree.

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>

#include "fileops/error.h"

namespace zov_desktop::fileops {

// At most this many entries (the top entry included) per delete or copy.
inline constexpr std::uint64_t kMaxEntries = 10'000;

struct TreeSize {
  std::uint64_t entries = 0;  // kMaxEntries + 1 once the limit is passed
  std::uint64_t bytes = 0;    // of files only, st_size
  friend bool operator==(const TreeSize&, const TreeSize&) = default;
};

// Counts `path` and every entry below it, links never followed. Collecting
// stops once more than kMaxEntries are seen. A link anywhere gives
// "FILE_PATH_REFUSED" when `refuse_links`; an entry that is neither file,
// folder nor link gives "IO_ERROR" when `refuse_special` (the copy's view);
// any failure to read an entry or a folder gives "IO_ERROR".
Expected<TreeSize> measure_tree(const std::string& path, bool refuse_links, bool refuse_special = false);

// Removes `path` depth first, links removed and never followed, checking
// `cancel` before every entry and before a folder's own removal. `done`
// grows by one per entry removed; what is removed before a failure stays
// removed.
std::optional<Error> remove_tree(const std::string& path, const std::atomic<bool>& cancel,
                                 std::uint64_t& done);

// The bytes available to the agent on the volume of `path` (available
// blocks times fragment size); none when statvfs fails.
std::optional<std::uint64_t> free_space(const std::string& path);

// Both entries exist (links not followed) and are the same file.
bool same_file(const std::string& a, const std::string& b);

}  // namespace zov_desktop::fileops
