/*
 * Gives each test a fresh temporary tree and proves afterwards that nothing beside the root was
 * touched. SetUp() fills "outside" and records it with snapshot(); TearDown() takes a second
 * snapshot, compares the two and deletes the tree. In between, op() runs a request against the
 * root, and its reply can be compared with what ok() or err() builds.
 */
#pragma once
// A private folder tree under /tmp for one test: "root" is the file
// operations' root, "outside" holds what must never change.

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "fileops/root.h"
#include "fileops/run.h"
#include "fileops/seam.h"
#include "json/json.h"

namespace zov_desktop::fileops::test {

namespace fs = std::filesystem;

// Returns the new folder's path, or an empty string on failure. mkdtemp writes the chosen letters
// over the X's, so it needs the string's own buffer.
inline std::string make_temp_dir(const std::string& parent) {
  std::string pattern = parent + "/fileops-XXXXXX";
  if (::mkdtemp(pattern.data()) == nullptr) return {};
  return pattern;
}

inline void write_file(const fs::path& path, const std::string& data) {
  std::ofstream(path, std::ios::binary) << data;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// Uses lstat so that a dangling link counts as present; following the link would report it
// missing.
inline bool present(const fs::path& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Every entry below `path`: its kind, mode and contents or link target.
inline std::map<std::string, std::string> snapshot(const fs::path& path) {
  std::map<std::string, std::string> entries;
  // The iterator lists links to folders but does not descend into them, so a link cannot pull in
  // another tree.
  for (auto it = fs::recursive_directory_iterator(path); it != fs::recursive_directory_iterator(); ++it) {
    const auto status = it->symlink_status();
    // The mode is written in decimal: a 0644 file holding "keep" becomes "420 file keep". Times
    // and owners are not recorded, so a change to those alone goes unnoticed.
    std::string value = std::to_string(static_cast<int>(status.permissions())) + " ";
    if (fs::is_symlink(status)) {
      value += "link " + fs::read_symlink(it->path()).string();
    } else if (fs::is_directory(status)) {
      value += "folder";
    } else if (fs::is_regular_file(status)) {
      value += "file " + read_file(it->path());
    } else {
      value += "other";
    }
    entries[fs::relative(it->path(), path).string()] = value;
  }
  return entries;
}

// Installs a seam hook for the lifetime of the object.
class ScopedSeam {
 public:
  explicit ScopedSeam(SeamHook hook) { set_seam_hook(std::move(hook)); }
  // Clears the hook instead of restoring an earlier one, so these objects do not nest.
  ~ScopedSeam() { set_seam_hook({}); }
  // A copy's destructor would remove the hook while the original still relied on it.
  ScopedSeam(const ScopedSeam&) = delete;
  ScopedSeam& operator=(const ScopedSeam&) = delete;
};

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = make_temp_dir("/tmp");
    ASSERT_FALSE(base_.empty());
    root_dir = base_ / "root";
    outside = base_ / "outside";
    fs::create_directory(root_dir);
    fs::create_directory(outside);
    write_file(outside / "keep.txt", "keep");
    fs::create_directory(outside / "folder");
    write_file(outside / "folder" / "inner.txt", "inner");
    // Taken last, once everything outside has been written.
    outside_before = snapshot(outside);
  }

  void TearDown() override {
    // Clears a hook that a test set directly, before the next test can meet it.
    set_seam_hook({});
    EXPECT_EQ(snapshot(outside), outside_before) << "something outside the root changed";
    std::error_code ignored;
    fs::remove_all(base_, ignored);
  }

  Root root() const { return Root::folder(root_dir.string()); }

  json::Value op(json::Value request) {
    // Overwrites any id in the request, since ok() and err() expect "op1".
    request["id"] = "op1";
    return run(root(), request, cancel);
  }

  static json::Value ok(std::uint64_t done) {
    return {{"t", "file.op.result"}, {"id", "op1"}, {"ok", true}, {"done", done}};
  }
  static json::Value err(const char* code, std::uint64_t done = 0) {
    return {{"t", "file.op.result"}, {"id", "op1"}, {"ok", false}, {"error", code}, {"done", done}};
  }

  fs::path base_;
  fs::path root_dir;
  fs::path outside;
  std::map<std::string, std::string> outside_before;
  std::atomic<bool> cancel{false};
};

}  // namespace zov_desktop::fileops::test
