#pragma once
// The five file operations, each confined to the root. Every one returns its
// Outcome; errors carry done 0 unless a tree was partly worked through.

#include <atomic>
#include <string_view>

#include "fileops/outcome.h"
#include "fileops/root.h"

namespace zov_desktop::fileops {

// "file.mkdir": the folder `name` inside the folder `path` (empty: the root).
Outcome make_folder(const Root& root, std::string_view path, std::string_view name);

// "file.rename": the entry `path` (its last component not followed) gets the
// name `name` in its own folder. Nothing existing is ever replaced; a change
// of letter case alone onto the same file passes through ".<pid>.zovrename".
Outcome rename_entry(const Root& root, std::string_view path, std::string_view name);

// "file.delete": the entry `path` and everything below it, at most 10,000.
Outcome delete_entry(const Root& root, std::string_view path, const std::atomic<bool>& cancel);

// "file.move" with one rename into the folder `to`; another volume is
// "IO_ERROR". Only `overwrite` lets a file replace another file.
Outcome move_entry(const Root& root, std::string_view from, std::string_view to, bool overwrite);

// "file.copy" of the tree `from` into the folder `to`, at most 10,000
// entries, links refused, the free space checked first.
Outcome copy_entry(const Root& root, std::string_view from, std::string_view to, bool overwrite,
                   const std::atomic<bool>& cancel);

}  // namespace zov_desktop::fileops
