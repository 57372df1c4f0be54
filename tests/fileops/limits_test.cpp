/*
 * Builds real folders, files and volumes that sit just at or just past what an operation accepts,
 * and checks which side of the line gets refused. Requests go through op() or run(), while
 * measure_tree and free_space are also called directly to pin the numbers behind those answers.
 * Refused copies and moves are followed by a look at the target folder, which must still be empty.
 * The free space and second volume cases depend on the host and skip themselves where it cannot
 * play the part.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include <gtest/gtest.h>

#include "fileops/outcome.h"
#include "fileops/tree.h"
#include "tree_fixture.h"

namespace zov_desktop::fileops {
namespace {

namespace fs = std::filesystem;
using test::present;
using test::read_file;
using test::TreeTest;
using test::write_file;

// A folder "many" of `entries` entries in all, itself included.
void make_many(const fs::path& folder, std::uint64_t entries) {
  fs::create_directory(folder);
  // The folder is the first entry, so the loop adds one file fewer: make_many(p, 4) gives p, "1",
  // "2" and "3".
  for (std::uint64_t i = 1; i < entries; ++i) {
    // O_EXCL makes a name that is already there fail, so the number of entries is exact.
    const int fd = ::open((folder / std::to_string(i)).c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
}

using FileopsEntryLimit = TreeTest;

TEST_F(FileopsEntryLimit, DeleteOfTenThousandPassesOneMoreIsRefused) {
  make_many(root_dir / "many", kMaxEntries + 1);
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "many"}}), err("TOO_MANY"));
  // The iterator counts children without the folder itself, so kMaxEntries here means that the
  // refused delete removed nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(root_dir / "many"), fs::directory_iterator()),
            static_cast<long>(kMaxEntries));
  // The root already holds "many", and that answer comes ahead of the one about the limit.
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "many"}, {"to", ""}}), err("EXISTS"));
  fs::create_directory(root_dir / "to");
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "many"}, {"to", "to"}}), err("TOO_MANY"));
  EXPECT_TRUE(fs::is_empty(root_dir / "to"));

  // One file fewer leaves exactly kMaxEntries with the folder included: the limit itself is still
  // allowed.
  fs::remove(root_dir / "many" / "1");
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "many"}}), ok(kMaxEntries));
  EXPECT_FALSE(present(root_dir / "many"));
}

TEST_F(FileopsEntryLimit, MeasureStopsOncePassed) {
  make_many(root_dir / "many", kMaxEntries + 50);
  fs::create_directory(root_dir / "many" / "sub");
  const auto size = measure_tree((root_dir / "many").string(), false);
  ASSERT_TRUE(size);
  // The folder holds far more, but counting ends at the first entry past the limit. The result
  // says "too many", not how many.
  EXPECT_EQ(size->entries, kMaxEntries + 1);

  // The limit counts across folders, whatever order the listing gives.
  make_many(root_dir / "nested", kMaxEntries / 2);
  // Each half includes its own folder, so the two add up to kMaxEntries exactly, with no bytes as
  // the files are empty.
  make_many(root_dir / "nested" / "sub", kMaxEntries / 2);
  EXPECT_EQ(measure_tree((root_dir / "nested").string(), false).value(), (TreeSize{kMaxEntries, 0}));
  write_file(root_dir / "nested" / "sub" / "one-more", "");
  EXPECT_EQ(measure_tree((root_dir / "nested").string(), false).value().entries, kMaxEntries + 1);
  fs::remove(root_dir / "nested" / "1");
  EXPECT_EQ(measure_tree((root_dir / "nested").string(), false).value().entries, kMaxEntries);

  fs::create_directories(root_dir / "small" / "d");
  write_file(root_dir / "small" / "f", "12345");
  write_file(root_dir / "small" / "d" / "g", "678");
  fs::create_symlink("f", root_dir / "small" / "link");
  // Five entries: "small", "d", "f", "g" and "link". Eight bytes: 5 from "f" and 3 from "g"; the
  // link adds none.
  EXPECT_EQ(measure_tree((root_dir / "small").string(), false).value(), (TreeSize{5, 8}));
  // With true as the second argument, a link anywhere in the tree is an error instead of an entry.
  EXPECT_EQ(measure_tree((root_dir / "small").string(), true).error().code, Code::FilePathRefused);
}

using FileopsFreeSpace = TreeTest;

TEST_F(FileopsFreeSpace, CopyLargerThanTheVolumeIsRefusedFirst) {
  const auto space = free_space(root_dir.string());
  ASSERT_TRUE(space);
  EXPECT_FALSE(free_space((root_dir / "none").string()));
  // A sparse file that claims more bytes than the volume has free.
  const fs::path big = root_dir / "big";
  const int fd = ::open(big.c_str(), O_WRONLY | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Twice the free space plus 1 GiB stays too large even if some space is freed meanwhile: 10 GiB
  // free gives a file of 21 GiB.
  const int truncated = ::ftruncate(fd, static_cast<off_t>(*space * 2 + (1ull << 30)));
  ::close(fd);
  if (truncated != 0) GTEST_SKIP() << "the volume refuses a sparse file of that size";
  fs::create_directory(root_dir / "to");
  // Should the check ever miss, the copy stops at its first block instead of
  // filling the volume.
  test::ScopedSeam seam([&](Seam s, std::string_view) {
    if (s == Seam::Block) cancel = true;
  });
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "big"}, {"to", "to"}}), err("FILE_NO_SPACE"));
  EXPECT_TRUE(fs::is_empty(root_dir / "to"));
}

// /dev/shm is a volume apart from /tmp here: a move between them is one
// failed rename, with nothing copied.
using FileopsOtherVolume = TreeTest;

TEST_F(FileopsOtherVolume, MoveIsAnErrorCopyWorks) {
  struct stat tmp_st {};
  struct stat shm_st {};
  if (::stat("/dev/shm", &shm_st) != 0 || ::stat(root_dir.c_str(), &tmp_st) != 0 ||
      tmp_st.st_dev == shm_st.st_dev) {
    GTEST_SKIP() << "no second volume at /dev/shm";
  }
  const std::string other = test::make_temp_dir("/dev/shm");
  ASSERT_FALSE(other.empty());
  fs::create_directory(root_dir / "d");
  write_file(root_dir / "d" / "f", "f");
  write_file(root_dir / "g", "g");
  const Root system = Root::file_system();
  // Requests name paths from the root without a leading slash, so "/tmp/x" becomes "tmp/x" under
  // the file system root.
  const auto viewer = [](const fs::path& p) { return fs::canonical(p).string().substr(1); };
  for (const char* name : {"d", "g"}) {
    const json::Value request = {{"t", "file.move"}, {"id", "m"}, {"from", viewer(root_dir / name)}, {"to", viewer(other)}};
    // rename(2) cannot cross volumes, and that failure comes back as IO_ERROR with nothing done.
    EXPECT_EQ(run(system, request, cancel), result("m", Err{Code::IoError, 0})) << name;
  }
  EXPECT_TRUE(fs::is_empty(other));
  EXPECT_EQ(read_file(root_dir / "d" / "f"), "f");
  EXPECT_EQ(read_file(root_dir / "g"), "g");
  // A copy does cross volumes.
  const json::Value copy = {{"t", "file.copy"}, {"id", "c"}, {"from", viewer(root_dir / "d")}, {"to", viewer(other)}};
  // Two entries: the folder "d" and its file "f".
  EXPECT_EQ(run(system, copy, cancel), result("c", Ok{2}));
  EXPECT_EQ(read_file(fs::path(other) / "d" / "f"), "f");
  fs::remove_all(other);
}

}  // namespace
}  // namespace zov_desktop::fileops
