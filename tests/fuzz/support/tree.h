#pragma once
// The temporary tree that the file targets work in:
//
//   base/root/            the root every viewer path is under
//     a/b/file.txt, a/up -> ..        folders, a link up to root
//     file.txt, "sp ace/", "ünï/"
//     in -> a, in_abs -> base/root/a  links that stay inside
//     out -> ../outside, out_abs -> base/outside, out_file -> ../outside/secret.txt,
//     up -> ..                        links that lead out
//     self -> self, loop1 -> loop2 -> loop1, dangling -> nowhere
//   base/outside/secret.txt, base/outside/sub/   must never change or be read
//   base/rootlink -> root             the root named through a link
//
// Snapshot records everything under base except root's contents, so two
// snapshots differ exactly when something outside the root changed.

#include <filesystem>
#include <string>
#include <vector>

namespace zov_desktop::fuzz {

inline constexpr char kSecret[] = "OUTSIDE-SECRET-3f1c";

// Builds the root's contents afresh under `base` (removing what was there)
// and, when missing, the outside folder and the root link.
void build_tree(const std::filesystem::path& base);

// One line per entry below `base` outside base/root: path, type, mode,
// size, modification time, link target or contents.
std::vector<std::string> snapshot_outside(const std::filesystem::path& base);

}  // namespace zov_desktop::fuzz
