/*
 * Drives downloads through the service as a client would: file.get is answered with file.ready,
 * and the test then pulls frames until file.end, a failure or a stop. The service reads the file
 * while frames are being pulled, so several tests change it between two pulls and expect an error
 * plus a cancel instead of an end. Most tests finish by checking that no download is pending or
 * that a new one can start.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fixture.h"

namespace zov_desktop::files::test {
namespace {

json::Value get(const std::string& path, const char* id = "d1") {
  return {{"t", "file.get"}, {"id", id}, {"path", path}};
}

// The sizes sit on both sides of the chunk limit. An empty file has no chunks, just the end frame;
// 48,000 bytes make one chunk, 48,001 make two, the second holding a single byte, and 100,000 make
// three.
TEST_F(FilesTest, DownloadsInChunksOfAtMost48000Bytes) {
  for (std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{48'000}, std::size_t{48'001}, std::size_t{100'000}}) {
    SCOPED_TRACE(size);
    const std::string data = pattern(size);
    write_file(root_dir / "f.bin", data);
    EXPECT_EQ(send(get("f.bin")), (Messages{{{"t", "file.ready"}, {"id", "d1"}, {"name", "f.bin"}, {"size", size}}}));
    EXPECT_TRUE(service->download_pending());
    const Messages frames = drain_download();
    ASSERT_FALSE(frames.empty());
    std::string received;
    // Stops before the last frame, which has to be file.end and is compared on its own below.
    for (std::size_t i = 0; i + 1 < frames.size(); ++i) {
      EXPECT_EQ(frames[i]["t"], "file.chunk");
      EXPECT_EQ(frames[i]["id"], "d1");
      EXPECT_EQ(frames[i]["seq"], i);
      const auto chunk = base64_decode(frames[i]["data"].get<std::string>());
      ASSERT_TRUE(chunk);
      EXPECT_EQ(chunk->size(), std::min<std::size_t>(48'000, size - received.size()));
      received += *chunk;
    }
    // Division rounded up: for 48,001 bytes, 96,000 / 48,000 = 2 chunks.
    EXPECT_EQ(frames.size() - 1, (size + 47'999) / 48'000);
    EXPECT_EQ(received, data);
    EXPECT_EQ(frames.back(),
              (json::Value{{"t", "file.end"}, {"id", "d1"}, {"bytes", size}, {"sha256", sha256_hex(data)}}));
    EXPECT_FALSE(service->download_pending());
    EXPECT_FALSE(service->next_download_frame());
    // Closes this round on the client's side before the next one asks again with the same id.
    send({{"t", "file.done"}, {"id", "d1"}});
  }
}

TEST_F(FilesTest, DownloadRefusals) {
  fs::create_directory(root_dir / "folder");
  // Opening a FIFO for reading normally blocks until a writer appears, so a download that simply
  // opened it would hang this test.
  ASSERT_EQ(::mkfifo((root_dir / "fifo").c_str(), 0600), 0);
  fs::create_symlink(outside / "keep.txt", root_dir / "out");
  EXPECT_EQ(send(get("")), Messages{error("FILE_NOT_FOUND", "no path", "d1")});
  // A path that is not a string is answered just like an empty one.
  EXPECT_EQ(send({{"t", "file.get"}, {"id", "d1"}, {"path", 5}}), Messages{error("FILE_NOT_FOUND", "no path", "d1")});
  EXPECT_EQ(send(get("folder")), Messages{error("FILE_NOT_FOUND", "not a file", "d1")});
  EXPECT_EQ(send(get("fifo")), Messages{error("FILE_NOT_FOUND", "not a file", "d1")});
  // The message is the same as for a link leading outside; only the code tells the two apart.
  EXPECT_EQ(send(get("missing")), Messages{error("FILE_NOT_FOUND", "path refused", "d1")});
  EXPECT_EQ(send(get("out")), Messages{error("FILE_PATH_REFUSED", "path refused", "d1")});
  EXPECT_EQ(send(get("../outside/keep.txt")), Messages{error("FILE_PATH_REFUSED", "path refused", "d1")});
  EXPECT_FALSE(service->download_pending());
}

TEST_F(FilesTest, DownloadOfALinkIsNamedAfterItsFile) {
  write_file(root_dir / "real.txt", "hello");
  fs::create_symlink("real.txt", root_dir / "link");
  const Messages replies = send(get("link"));
  ASSERT_EQ(replies.size(), 1u);
  EXPECT_EQ(replies[0]["name"], "real.txt");
}

// The limit is counted in units of 1,048,576 bytes and is inclusive: with a limit of 1, exactly
// 1,048,576 bytes pass and one more is refused. resize_file extends the file without writing data,
// so even the case just above 512 MiB stays quick.
TEST_F(FilesTest, DownloadLimitIsTheSessionsAndAtMost512MiB) {
  make(all_allowed(1));
  write_file(root_dir / "f.bin", "");
  fs::resize_file(root_dir / "f.bin", 1'048'577);
  EXPECT_EQ(send(get("f.bin")), Messages{error("FORBIDDEN", "file is larger than the session allows", "d1")});
  fs::resize_file(root_dir / "f.bin", 1'048'576);
  EXPECT_EQ(send(get("f.bin"))[0]["t"], "file.ready");

  // Builds a new service, which also drops the download left ready by the old one.
  make(all_allowed(512));
  fs::resize_file(root_dir / "f.bin", 536'870'913);
  EXPECT_EQ(send(get("f.bin")), Messages{error("FORBIDDEN", "file is larger than the session allows", "d1")});
}

TEST_F(FilesTest, FileCutShortEndsInAReadFailureAndFreesTheSlot) {
  write_file(root_dir / "f.bin", pattern(100'000));
  ASSERT_EQ(send(get("f.bin")).size(), 1u);
  ASSERT_TRUE(service->next_download_frame());
  // The first 48,000 bytes have been delivered, so the file now ends exactly where the next chunk
  // would begin.
  fs::resize_file(root_dir / "f.bin", 48'000);
  const auto frame = service->next_download_frame();
  ASSERT_TRUE(frame);
  EXPECT_EQ(*frame, (Messages{error("FILE_READ_FAILED", "read failed", "d1"),
                              {{"t", "file.cancel"}, {"id", "d1"}, {"reason", "IO_ERROR"}}}));
  EXPECT_FALSE(service->download_pending());
  EXPECT_EQ(send(get("f.bin", "d2"))[0]["t"], "file.ready");
}

// Part of the old content has already been sent when the file changes, so carrying on could
// deliver a mix of two versions under a digest that matches the mix. Any write therefore has to
// end the download in a failure, even one that leaves the same bytes or only adds to the end.
TEST_F(FilesTest, AFileWrittenDuringItsDownloadEndsInAReadFailureNotAnEnd) {
  const std::string data = pattern(100'000);
  struct Case {
    const char* what;
    void (*rewrite)(const fs::path& file, const std::string& data);
  };
  // The second case restores the modification time, so size and modification time alone would not
  // reveal it. The third rewrites identical content: pattern(7) equals the first 7 bytes of data,
  // because a byte of the pattern depends on its position only.
  const Case cases[] = {
      {"first and last bytes overwritten in place",
       [](const fs::path& file, const std::string& data) {
         std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
         f.write("XXXX", 4);
         f.seekp(static_cast<std::streamoff>(data.size() - 4));
         f.write("YYYY", 4);
       }},
      {"overwritten in place, its modification time set back",
       [](const fs::path& file, const std::string&) {
         struct stat before {};
         ::stat(file.c_str(), &before);
         std::fstream(file, std::ios::in | std::ios::out | std::ios::binary).write("XXXX", 4);
         const struct timespec times[2] = {before.st_atim, before.st_mtim};
         ::utimensat(AT_FDCWD, file.c_str(), times, 0);
       }},
      {"truncated and written again, as an editor saves",
       [](const fs::path& file, const std::string& data) { write_file(file, pattern(7) + data.substr(7)); }},
      {"grown", [](const fs::path& file, const std::string& data) { write_file(file, data + "more"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(root_dir / "f.bin", data);
    ASSERT_EQ(send(get("f.bin")).size(), 1u);
    // One chunk has to be out before the rewrite, so that the change falls in the middle of the
    // download.
    ASSERT_EQ((*service->next_download_frame())[0]["t"], "file.chunk");
    c.rewrite(root_dir / "f.bin", data);
    Messages rest = drain_download();
    ASSERT_FALSE(rest.empty());
    // Further chunks may arrive before the failure, so just the last two messages are compared.
    // The min keeps the iterator in range when there are fewer.
    const Messages last(rest.end() - std::min<std::size_t>(rest.size(), 2), rest.end());
    EXPECT_EQ(last, (Messages{error("FILE_READ_FAILED", "read failed", "d1"),
                              {{"t", "file.cancel"}, {"id", "d1"}, {"reason", "IO_ERROR"}}}));
    EXPECT_FALSE(service->download_pending());
    EXPECT_EQ(send(get("f.bin", "d2"))[0]["t"], "file.ready") << "the slot is free";
    send({{"t", "file.done"}, {"id", "d2"}});
  }
}

TEST_F(FilesTest, DoneOrCancelStopsARunningDownloadSilently) {
  write_file(root_dir / "f.bin", pattern(100'000));
  // The second round reuses the id "d1", so it also shows that the first stop left room for a new
  // download.
  for (const char* stop : {"file.done", "file.cancel"}) {
    ASSERT_EQ(send(get("f.bin")).size(), 1u);
    ASSERT_TRUE(service->next_download_frame());
    EXPECT_TRUE(send({{"t", stop}, {"id", "other"}}).empty());
    EXPECT_TRUE(service->download_pending()) << "another id changes nothing";
    EXPECT_TRUE(send({{"t", stop}, {"id", "d1"}}).empty());
    EXPECT_FALSE(service->download_pending());
    EXPECT_FALSE(service->next_download_frame());
  }
}

}  // namespace
}  // namespace zov_desktop::files::test
