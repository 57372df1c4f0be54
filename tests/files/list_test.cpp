/*
 * Checks folder listings: the fields of an entry, their order, how times are converted and where a
 * long listing is cut. Most tests create files in the root, send a file.list message and pass the
 * replies through listed(), which insists on exactly one result. The time conversion is also
 * tested directly, because few file systems can store the extreme values.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>

#include "files/listing.h"
#include "fixture.h"

namespace zov_desktop::files::test {
namespace {

// A null path leaves the key out altogether, so list(nullptr) tests a request without a path,
// while list("") asks for the root.
json::Value list(json::Value path, const char* id = "l1") {
  json::Value message = {{"t", "file.list"}, {"id", id}};
  if (!path.is_null()) message["path"] = std::move(path);
  return message;
}

// ASSERT cannot be used in a function that returns a value, so a wrong number of replies is
// recorded and an empty value returned before replies[0] is touched.
json::Value listed(const Messages& replies) {
  EXPECT_EQ(replies.size(), 1u);
  if (replies.size() != 1) return {};
  EXPECT_EQ(replies[0]["t"], "file.list.result");
  EXPECT_EQ(replies[0]["id"], "l1");
  return replies[0];
}

// Sets a link's own time, not its target's. It returns void because ASSERT needs that.
void set_mtime(const fs::path& path, long seconds, long nanoseconds) {
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

TEST_F(FilesTest, ListingFieldsAndByteOrder) {
  EXPECT_EQ(listed(send(list(""))),
            (json::Value{{"t", "file.list.result"}, {"id", "l1"}, {"entries", json::Value::array()}}));
  for (const char* name : {"a0", "a.txt", "B", "a", ".hidden"}) write_file(root_dir / name, "12345");
  fs::create_directory(root_dir / "dir");
  fs::create_symlink("dir", root_dir / "link");
  // This name is not valid UTF-8, and the listing leaves it out: eight entries are created and
  // seven names expected.
  write_file(root_dir / "bad\xff", "x");
  // 123,999,999 ns is cut down to 123 ms, not rounded up to 124.
  set_mtime(root_dir / "a", 1'700'000'000, 123'999'999);
  // One day before 1970; times before the epoch are listed as 0.
  set_mtime(root_dir / "B", -86'400, 0);

  const json::Value reply = listed(send(list("")));
  EXPECT_FALSE(reply.contains("truncated"));
  std::vector<std::string> names;
  for (const auto& entry : reply["entries"]) names.push_back(entry["name"]);
  // Order is by byte value: "." (0x2e) comes before "0" (0x30), so "a.txt" precedes "a0", and
  // capitals come before small letters.
  EXPECT_EQ(names, (std::vector<std::string>{".hidden", "B", "a", "a.txt", "a0", "dir", "link"}));
  const auto& entries = reply["entries"];
  EXPECT_EQ(entries[1], (json::Value{{"dir", false}, {"mtime", 0}, {"name", "B"}, {"size", 5}}));
  EXPECT_EQ(entries[2], (json::Value{{"dir", false}, {"mtime", 1'700'000'000'123ull}, {"name", "a"}, {"size", 5}}));
  EXPECT_EQ(entries[5]["dir"], true);
  EXPECT_EQ(entries[5]["size"], 0);
  EXPECT_EQ(entries[6]["dir"], false) << "a link is not followed";
  // A link's size is the length of its target text, here "dir".
  EXPECT_EQ(entries[6]["size"], 3) << "the link's own size";

  fs::create_directory(root_dir / "dir" / "inner");
  const json::Value inner = listed(send(list("dir")))["entries"];
  ASSERT_EQ(inner.size(), 1u);
  EXPECT_EQ(inner[0]["name"], "inner");
  EXPECT_EQ(inner[0]["dir"], true);
}

TEST(ListingTimes, MillisecondsSaturateInsteadOfWrappingAround) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  // The largest 64-bit value is this number followed by 615, so 615 ms in this second gives
  // exactly the maximum, and 614 ms gives one less.
  constexpr long long kLastExact = 18'446'744'073'709'551;  // seconds whose milliseconds still fit
  struct Case {
    long long seconds;
    long nanoseconds;
    std::uint64_t ms;
  };
  // Plain multiplication would wrap around: 2^62 seconds times 1000 is a multiple of 2^64 and
  // would come out as 0, the oldest time instead of the latest.
  const Case cases[] = {
      {-1, 999'999'999, 0},
      {0, 999'999'999, 999},
      {1'700'000'000, 123'999'999, 1'700'000'000'123ull},
      {kLastExact, 615'999'999, kMax},
      {kLastExact, 614'999'999, kMax - 1},
      {kLastExact + 1, 0, kMax},
      {1LL << 62, 0, kMax},
      {std::numeric_limits<long long>::max(), 999'999'999, kMax},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mtime_ms(timespec{static_cast<time_t>(c.seconds), c.nanoseconds}), c.ms) << c.seconds;
  }
}

TEST_F(FilesTest, AFileFarInTheFutureIsListedWithTheLargestTime) {
  // Only a file system that keeps such a time can show it (ext4 stops in
  // the year 2446; tmpfs keeps 64-bit seconds).
  char dir[] = "/dev/shm/files-XXXXXX";
  if (::mkdtemp(dir) == nullptr) GTEST_SKIP() << "no /dev/shm";
  const fs::path far = fs::path(dir) / "far";
  write_file(far, "x");
  set_mtime(far, 1L << 62, 0);
  struct stat st {};
  ASSERT_EQ(::stat(far.c_str(), &st), 0);
  // A file system may store a nearer time without reporting an error, so the time is read back to
  // see whether it was kept.
  const bool kept = st.st_mtim.tv_sec == (1L << 62);
  // Points the service at the other folder but keeps the fixture's result queue.
  service.emplace(fileops::Root::folder(dir), uploads.string(), all_allowed(), true, results_tx);
  const auto reply = listed(send(list("")));
  // Deleted before the skip below, which returns from the test at once.
  fs::remove_all(dir);
  if (!kept) GTEST_SKIP() << "the file system does not keep the time";
  ASSERT_EQ(reply["entries"].size(), 1u);
  EXPECT_EQ(reply["entries"][0]["mtime"], std::numeric_limits<std::uint64_t>::max());
}

TEST_F(FilesTest, ListingRefusals) {
  write_file(root_dir / "file", "x");
  EXPECT_EQ(send(list(nullptr)), Messages{error("FILE_NOT_FOUND", "no path", "l1")});
  EXPECT_EQ(send(list(5)), Messages{error("FILE_NOT_FOUND", "no path", "l1")});
  EXPECT_EQ(send(list("file")), Messages{error("FILE_NOT_FOUND", "not a folder", "l1")});
  EXPECT_EQ(send(list("../outside")), Messages{error("FILE_PATH_REFUSED", "path refused", "l1")});
  EXPECT_EQ(send(list("missing")), Messages{error("FILE_NOT_FOUND", "path refused", "l1")});
}

// Exactly 1,000 entries are a complete listing without a "truncated" key. With one more, the first
// 1,000 in byte order are kept: "e" enters at the front and "f0999" drops out, so sorting has to
// come before cutting.
TEST_F(FilesTest, ListingStopsAt1000Entries) {
  char name[16];
  for (int i = 0; i < 1000; ++i) {
    std::snprintf(name, sizeof name, "f%04d", i);
    write_file(root_dir / name, "");
  }
  json::Value reply = listed(send(list("")));
  EXPECT_EQ(reply["entries"].size(), 1000u);
  EXPECT_FALSE(reply.contains("truncated"));
  write_file(root_dir / "e", "");  // first in byte order
  reply = listed(send(list("")));
  ASSERT_EQ(reply["entries"].size(), 1000u);
  EXPECT_EQ(reply["truncated"], true);
  EXPECT_EQ(reply["entries"][0]["name"], "e");
  EXPECT_EQ(reply["entries"][999]["name"], "f0998");
}

TEST_F(FilesTest, ListingStopsAtTheFirstEntryPastTheBudget) {
  // Each entry text: 40 + 255 name bytes + 13 mtime digits + 1 size digit.
  constexpr std::size_t kEntryCost = 40 + 255 + 13 + 1 + 1;
  // (122,880 - 66) / 310 = 396 entries fit, and five more are written so that the budget, not the
  // folder's end, stops the listing. That is well below the limit of 1,000 entries.
  constexpr std::size_t kFits = (122'880 - (2 + 64)) / kEntryCost;
  for (std::size_t i = 0; i < kFits + 5; ++i) {
    // Counting from 1000 keeps the numbers at four digits, and the padding makes each name exactly
    // 255 bytes, so the entries all cost the same.
    std::string name = std::to_string(1000 + i);
    name += std::string(255 - name.size(), 'n');
    write_file(root_dir / name, "");
  }
  write_file(root_dir / "z", "");  // small, last: not tried
  const json::Value reply = listed(send(list("")));
  EXPECT_EQ(reply["entries"].size(), kFits);
  EXPECT_EQ(reply["truncated"], true);
  EXPECT_LE(json::write(reply).size(), 122'877u);
}

TEST_F(FilesTest, ListingNeedsFileTransferButNeverWaits) {
  write_file(root_dir / "f.bin", pattern(100'000));
  // Left unfinished on purpose, so that the listing runs while a download is pending.
  ASSERT_EQ(send({{"t", "file.get"}, {"id", "d1"}, {"path", "f.bin"}}).size(), 1u);
  EXPECT_EQ(listed(send(list("")))["entries"].size(), 1u);
  EXPECT_TRUE(service->download_pending()) << "the listing changes no state";

  protocol::Permissions none = all_allowed();
  none.file_transfer = false;
  make(none);
  EXPECT_EQ(send(list("")), Messages{error("FORBIDDEN", "file transfer is not allowed in this session", "l1")});
}

}  // namespace
}  // namespace zov_desktop::files::test
