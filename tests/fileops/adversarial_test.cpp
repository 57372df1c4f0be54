// Entries that change or are planted under a running operation. Each case
// shows that nothing outside the root changed (the fixture compares the
// "outside" folder) and that nothing inside was lost.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileops/copy.h"
#include "fileops/outcome.h"
#include "fileops/sys.h"
#include "tree_fixture.h"

namespace zov_desktop::fileops {
namespace {

namespace fs = std::filesystem;
using test::present;
using test::read_file;
using test::ScopedSeam;
using test::TreeTest;
using test::write_file;

using FileopsPlantedLinks = TreeTest;
using FileopsRaces = TreeTest;

TEST_F(FileopsPlantedLinks, TemporaryIsNeverOpenedThroughALink) {
  write_file(root_dir / "f", "payload");
  fs::create_directory(root_dir / "to");
  // One link onto a file outside, one dangling link that would create one.
  fs::create_symlink(outside / "keep.txt", root_dir / "to" / ".f.zovpart");
  fs::create_symlink(outside / "created", root_dir / "to" / ".f.1.zovpart");
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "f"}, {"to", "to"}}), ok(1));
  EXPECT_EQ(read_file(root_dir / "to" / "f"), "payload");
  EXPECT_TRUE(fs::is_symlink(root_dir / "to" / ".f.zovpart"));
  EXPECT_TRUE(fs::is_symlink(root_dir / "to" / ".f.1.zovpart"));
  EXPECT_EQ(test::snapshot(root_dir / "to").size(), 3u);
}

TEST_F(FileopsPlantedLinks, LongNamesUseAShortTemporary) {
  const std::string name(250, 'n');
  write_file(root_dir / name, "long");
  fs::create_directory(root_dir / "to");
  std::vector<std::string> seen;
  ScopedSeam seam([&](Seam s, std::string_view) {
    if (s == Seam::Block) {
      for (const auto& e : fs::directory_iterator(root_dir / "to")) seen.push_back(e.path().filename().string());
    }
  });
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", name}, {"to", "to"}}), ok(1));
  EXPECT_EQ(read_file(root_dir / "to" / name), "long");
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0], "." + std::to_string(::getpid()) + ".zovpart");
  EXPECT_EQ(temporary_name("x", 0), ".x.zovpart");
  EXPECT_EQ(temporary_name("x", 2), ".x.2.zovpart");
}

// An entry that appears under the target name after the operation looked
// and before it commits is never replaced.
TEST_F(FileopsRaces, TargetAppearingBeforeTheCommitIsKept) {
  struct Case {
    const char* what;
    json::Value request;
    fs::path target;
  };
  fs::create_directory(root_dir / "src");
  write_file(root_dir / "src" / "file", "source");
  fs::create_directory(root_dir / "src" / "folder");
  write_file(root_dir / "src" / "folder" / "inner", "inner");
  fs::create_directory(root_dir / "to");
  const std::vector<Case> cases = {
      {"mkdir", {{"t", "file.mkdir"}, {"path", "to"}, {"name", "new"}}, root_dir / "to" / "new"},
      {"rename", {{"t", "file.rename"}, {"path", "src/file"}, {"name", "new"}}, root_dir / "src" / "new"},
      {"rename folder", {{"t", "file.rename"}, {"path", "src/folder"}, {"name", "new2"}}, root_dir / "src" / "new2"},
      {"move file", {{"t", "file.move"}, {"from", "src/file"}, {"to", "to"}}, root_dir / "to" / "file"},
      {"move folder", {{"t", "file.move"}, {"from", "src/folder"}, {"to", "to"}}, root_dir / "to" / "folder"},
      {"copy file", {{"t", "file.copy"}, {"from", "src/file"}, {"to", "to"}}, root_dir / "to" / "file"},
      {"copy folder", {{"t", "file.copy"}, {"from", "src/folder"}, {"to", "to"}}, root_dir / "to" / "folder"},
  };
  for (const auto& c : cases) {
    const auto source_before = test::snapshot(root_dir / "src");
    fs::path planted;
    ScopedSeam seam([&](Seam s, std::string_view name) {
      if (s == Seam::Commit && name == c.target.filename().string()) {
        write_file(c.target, "precious");
        planted = c.target;
      }
    });
    EXPECT_EQ(op(c.request), err("EXISTS")) << c.what;
    EXPECT_EQ(planted, c.target) << c.what;
    EXPECT_EQ(read_file(c.target), "precious") << c.what;
    fs::remove(c.target);
    EXPECT_EQ(test::snapshot(root_dir / "src"), source_before) << c.what;
    EXPECT_TRUE(fs::is_empty(root_dir / "to")) << c.what << ": a temporary stayed behind";
  }
}

TEST_F(FileopsRaces, RenameByLinkNeverReplaces) {
  write_file(root_dir / "a", "A");
  write_file(root_dir / "b", "B");
  const std::string a = (root_dir / "a").string();
  const std::string b = (root_dir / "b").string();
  const std::string c = (root_dir / "c").string();
  EXPECT_EQ(rename_by_link(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str()), EEXIST);
  EXPECT_EQ(read_file(b), "B");
  EXPECT_EQ(rename_by_link(AT_FDCWD, a.c_str(), AT_FDCWD, c.c_str()), 0);
  EXPECT_FALSE(present(a));
  EXPECT_EQ(read_file(c), "A");
  // Folders cannot be linked: checked, then renamed.
  fs::create_directory(root_dir / "d");
  const std::string d = (root_dir / "d").string();
  const std::string e = (root_dir / "e").string();
  EXPECT_EQ(rename_by_link(AT_FDCWD, d.c_str(), AT_FDCWD, b.c_str()), EEXIST);
  EXPECT_EQ(rename_by_link(AT_FDCWD, d.c_str(), AT_FDCWD, e.c_str()), 0);
  EXPECT_TRUE(fs::is_directory(e));
}

using FileopsSpecialFiles = TreeTest;

TEST_F(FileopsSpecialFiles, FifoIsNeitherReadNorCopied) {
  ASSERT_EQ(::mkfifo((root_dir / "fifo").c_str(), 0644), 0);
  fs::create_directory(root_dir / "tree");
  write_file(root_dir / "tree" / "a", "a");
  ASSERT_EQ(::mkfifo((root_dir / "tree" / "z-fifo").c_str(), 0644), 0);
  fs::create_directory(root_dir / "to");
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "fifo"}, {"to", "to"}}), err("IO_ERROR"));
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "tree"}, {"to", "to"}}), err("IO_ERROR"));
  EXPECT_TRUE(fs::is_empty(root_dir / "to"));
  // Below the measuring step too: refused when met, without blocking.
  std::atomic<bool> no{false};
  std::uint64_t done = 0;
  EXPECT_EQ(copy_tree((root_dir / "fifo").string(), (root_dir / "to").string(), "fifo", no, done),
            Error{Code::IoError});
  EXPECT_EQ(copy_tree((root_dir / "tree").string(), (root_dir / "to").string(), "tree", no, done),
            Error{Code::IoError});
  EXPECT_EQ(done, 2u);  // the folder and "a", before the FIFO
  EXPECT_EQ(test::snapshot(root_dir / "to" / "tree").size(), 1u);
  // A FIFO may still be deleted.
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "fifo"}}), ok(1));
}

TEST_F(FileopsSpecialFiles, DevZeroIsNotCopied) {
  fs::create_directory(root_dir / "to");
  const std::string to = fs::canonical(root_dir / "to").string();
  const json::Value request = {{"t", "file.copy"}, {"id", "z"}, {"from", "dev/zero"}, {"to", to.substr(1)}};
  EXPECT_EQ(run(Root::file_system(), request, cancel), result("z", Err{Code::IoError, 0}));
  std::atomic<bool> no{false};
  std::uint64_t done = 0;
  EXPECT_EQ(copy_tree("/dev/zero", to, "zero", no, done), Error{Code::IoError});
  EXPECT_TRUE(fs::is_empty(root_dir / "to"));
}

// Child names that are not UTF-8 may convert to the same name: the second
// one does not replace the first.
TEST_F(FileopsRaces, ClashingConvertedNamesFailTheCopy) {
  fs::create_directory(root_dir / "tree");
  write_file(root_dir / "tree" / "a\xFE", "first");
  write_file(root_dir / "tree" / "a\xFF", "second");
  fs::create_directory(root_dir / "to");
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "tree"}, {"to", "to"}}), err("EXISTS", 2));
  EXPECT_EQ(read_file(root_dir / "to" / "tree" / "a\xEF\xBF\xBD"), "first");
  EXPECT_EQ(test::snapshot(root_dir / "to" / "tree").size(), 1u);
}

// A folder swapped for a link to outside while the delete walks: the walk
// opens folders without following links, so it stops there.
TEST_F(FileopsRaces, FolderSwappedForALinkDuringDelete) {
  fs::create_directories(root_dir / "tree" / "sub");
  write_file(root_dir / "tree" / "sub" / "mine", "mine");
  fs::create_directory(root_dir / "aside");
  ScopedSeam seam([&](Seam s, std::string_view name) {
    if (s == Seam::Descend && name == "sub") {
      fs::rename(root_dir / "tree" / "sub", root_dir / "aside" / "sub");
      fs::create_directory_symlink(outside / "folder", root_dir / "tree" / "sub");
    }
  });
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "tree"}}), err("IO_ERROR"));
  EXPECT_EQ(read_file(root_dir / "aside" / "sub" / "mine"), "mine");
  EXPECT_TRUE(fs::is_symlink(root_dir / "tree" / "sub"));
}

// A chain of folders whose paths pass PATH_MAX (built through descriptors,
// as mkdir requests one level at a time could) is refused whole instead of
// being walked ever deeper.
TEST_F(FileopsRaces, TreeDeeperThanAPathCanNameIsRefusedWhole) {
  const std::string level(200, 'd');
  const std::size_t levels = 4096 / (level.size() + 1) + 1;
  Fd chain(::open(root_dir.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_EQ(::mkdirat(chain.get(), "deep", 0777), 0);
  chain = Fd(::openat(chain.get(), "deep", O_RDONLY | O_DIRECTORY));
  Fd middle;
  for (std::size_t i = 0; i < levels; ++i) {
    ASSERT_EQ(::mkdirat(chain.get(), level.c_str(), 0777), 0);
    if (i == levels / 2) middle = Fd(::dup(chain.get()));
    chain = Fd(::openat(chain.get(), level.c_str(), O_RDONLY | O_DIRECTORY));
    ASSERT_TRUE(chain.valid());
  }
  write_file("/proc/self/fd/" + std::to_string(chain.get()) + "/leaf", "leaf");
  fs::create_directory(root_dir / "to");

  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "deep"}}), err("IO_ERROR"));
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "deep"}, {"to", "to"}}), err("IO_ERROR"));
  EXPECT_TRUE(fs::is_empty(root_dir / "to"));
  EXPECT_EQ(read_file("/proc/self/fd/" + std::to_string(chain.get()) + "/leaf"), "leaf");

  // Cut in two, both halves are short enough to delete.
  const Fd top(::open(root_dir.c_str(), O_RDONLY | O_DIRECTORY));
  ASSERT_EQ(::renameat(middle.get(), level.c_str(), top.get(), "tail"), 0);
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "deep"}}), ok(levels / 2 + 1));
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "tail"}}), ok(levels - levels / 2 + 1));  // and "leaf"
}

}  // namespace
}  // namespace zov_desktop::fileops
