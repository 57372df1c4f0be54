/*
 * Builds a directory tree full of links that stay inside, lead out, loop or dangle, and describes
 * everything around it as sorted text lines. A caller builds first, takes a snapshot, lets the
 * code under test work in the root, then compares a second snapshot with the first. Rebuilding the
 * root leaves an existing outside folder alone, so earlier snapshots stay comparable.
 */
#include "fuzz/support/tree.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace zov_desktop::fuzz {
namespace {

namespace fs = std::filesystem;

void write_file(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

void build_tree(const fs::path& base) {
  const fs::path root = base / "root";
  std::error_code ec;
  // Links first, without following them: removing through a link that
  // leads out would change what lies outside.
  if (fs::exists(fs::symlink_status(root))) fs::remove_all(root, ec);
  // The removal's error is dropped, but a link that survived it makes create_symlink below throw.
  fs::create_directories(root / "a" / "b");
  write_file(root / "a" / "b" / "file.txt", "inner file\n");
  write_file(root / "file.txt", std::string(70000, 'x'));  // two download frames
  fs::create_directory(root / "sp ace");
  fs::create_directory(root / "\xc3\xbcn\xc3\xaf");
  // A relative target resolves from the link's own folder: here ".." is root, while the same text
  // in root/up is base.
  fs::create_symlink("..", root / "a" / "up");
  fs::create_symlink("a", root / "in");
  fs::create_symlink(root / "a", root / "in_abs");
  fs::create_symlink("../outside", root / "out");
  fs::create_symlink(base / "outside", root / "out_abs");
  fs::create_symlink("../outside/secret.txt", root / "out_file");
  fs::create_symlink("..", root / "up");
  fs::create_symlink("self", root / "self");
  fs::create_symlink("loop2", root / "loop1");
  fs::create_symlink("loop1", root / "loop2");
  fs::create_symlink("nowhere", root / "dangling");

  if (!fs::exists(base / "outside")) {
    fs::create_directories(base / "outside" / "sub");
    write_file(base / "outside" / "secret.txt", kSecret);
    write_file(base / "outside" / "sub" / "more.txt", kSecret);
  }
  // Tests the link itself, not its target; being relative, it finds each rebuilt root again.
  if (!fs::exists(fs::symlink_status(base / "rootlink"))) fs::create_symlink("root", base / "rootlink");
}

std::vector<std::string> snapshot_outside(const fs::path& base) {
  std::vector<std::string> lines;
  const fs::path root = base / "root";
  // The iterator does not follow directory links by default, so rootlink gives one line and no way
  // into root.
  for (auto it = fs::recursive_directory_iterator(base); it != fs::recursive_directory_iterator(); ++it) {
    const fs::path& path = it->path();
    if (path == root) {
      it.disable_recursion_pending();
      continue;
    }
    struct stat st {};
    std::ostringstream line;
    line << path.string();
    if (::lstat(path.c_str(), &st) != 0) {
      line << " gone";
    } else {
      // The change time also betrays an edit whose size and modification time were put back.
      line << " mode " << st.st_mode << " size " << st.st_size << " mtime " << st.st_mtim.tv_sec << "."
           << st.st_mtim.tv_nsec << " ctime " << st.st_ctim.tv_sec << "." << st.st_ctim.tv_nsec;
      if (S_ISLNK(st.st_mode)) line << " -> " << fs::read_symlink(path).string();
      if (S_ISREG(st.st_mode)) line << " = " << contents(path);
    }
    lines.push_back(line.str());
  }
  // Directory order is unspecified; sorting makes equal trees give equal vectors.
  std::sort(lines.begin(), lines.end());
  return lines;
}

}  // namespace zov_desktop::fuzz
