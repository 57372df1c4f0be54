/*
 * Plays the sending side of an upload: "file.put", numbered chunks in base64, then "file.end" with
 * the byte count and hash. The service collects the data in a part file and moves it to the final
 * name only when size and hash agree. A refused request is answered with an error, a bad chunk
 * with "file.cancel", and a failed end with a "file.done" that carries an error code. After each
 * of these the slot is free again, which lets the table tests reuse one service and the id "u1".
 */
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"

namespace zov_desktop::files::test {
namespace {

// The size is a JSON value so that tests can also send negative, fractional, text and null sizes.
json::Value put(const std::string& name, json::Value size, const char* id = "u1") {
  return {{"t", "file.put"}, {"id", id}, {"name", name}, {"size", std::move(size)}};
}
json::Value chunk(std::uint64_t seq, const std::string& data, const char* id = "u1") {
  return {{"t", "file.chunk"}, {"id", id}, {"seq", seq}, {"data", b64(data)}};
}
// Count and hash are given separately from the data, so a test can make either of them wrong.
json::Value end_of(std::uint64_t bytes, const std::string& sha256, const char* id = "u1") {
  return {{"t", "file.end"}, {"id", id}, {"bytes", bytes}, {"sha256", sha256}};
}
// The "error" member is present only on failure, and "ok" follows from it. The byte count is what
// arrived, not what the client claimed.
json::Value done(std::uint64_t bytes, const char* error = nullptr) {
  json::Value message = {{"t", "file.done"}, {"id", "u1"}, {"ok", error == nullptr}, {"bytes", bytes}};
  if (error != nullptr) message["error"] = error;
  return message;
}
json::Value cancelled(const char* reason) { return {{"t", "file.cancel"}, {"id", "u1"}, {"reason", reason}}; }
const Messages kReady{{{"t", "file.ready"}, {"id", "u1"}}};

// Counts hidden files too but does not go into subfolders. The iterator throws when the folder is
// missing, so tests that expect no folder use present() instead.
std::size_t entries_in(const fs::path& folder) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(folder), fs::directory_iterator()));
}

TEST_F(FilesTest, UploadIntoTheDownloadsFolderWithAcknowledgements) {
  // The largest chunk the service takes; RefusedChunksCancelTheUpload shows that one byte more is
  // refused.
  constexpr std::size_t kChunk = 49'152;
  const std::string data = pattern(11 * kChunk + 10);
  ASSERT_EQ(send(put("report.pdf", data.size())), kReady);
  // The part file exists as soon as the upload is accepted, before any data arrives.
  EXPECT_TRUE(present(uploads / "report.pdf.zovpart"));
  std::vector<std::pair<std::size_t, std::uint64_t>> acks;
  // Eleven full chunks make 540'672 bytes, so a twelfth one carries the last 10 bytes; substr()
  // cuts it to what is left.
  for (std::size_t seq = 0; seq * kChunk < data.size(); ++seq) {
    const Messages replies = send(chunk(seq, data.substr(seq * kChunk, kChunk)));
    for (const auto& reply : replies) {
      EXPECT_EQ(reply["t"], "file.ack");
      acks.emplace_back(seq + 1, reply["bytes"].get<std::uint64_t>());
    }
  }
  // The first acknowledgement follows chunk 6 (6 x 49'152 = 294'912) and the second chunk 11 (11 x
  // 49'152 = 540'672). The gaps are six and then five chunks, so it is not a fixed number of
  // chunks. The final short chunk brings none.
  EXPECT_EQ(acks, (std::vector<std::pair<std::size_t, std::uint64_t>>{{6, 294'912}, {11, 540'672}}));
  EXPECT_EQ(send(end_of(data.size(), sha256_hex(data))), Messages{done(data.size())});
  EXPECT_EQ(read_file(uploads / "report.pdf"), data);
  EXPECT_EQ(entries_in(uploads), 1u) << "no part file is left";
}

TEST_F(FilesTest, NoAcknowledgementsWhenTheRelayDidNotAskForThem) {
  make(all_allowed(), false);
  // Six full chunks are just enough to bring the first acknowledgement when they are switched on.
  const std::string data = pattern(6 * 49'152);
  ASSERT_EQ(send(put("a.bin", data.size())), kReady);
  for (std::size_t seq = 0; seq < 6; ++seq) EXPECT_TRUE(send(chunk(seq, data.substr(seq * 49'152, 49'152))).empty());
  EXPECT_EQ(send(end_of(data.size(), sha256_hex(data))), Messages{done(data.size())});
}

TEST_F(FilesTest, UploadTakesTheNextFreeNameAlsoWhenTakenDuringTheUpload) {
  fs::create_directory(root_dir / "sub");
  write_file(root_dir / "sub" / "report.pdf", "old");
  write_file(root_dir / "sub" / "report (1).pdf", "old1");
  json::Value request = put("report.pdf", 3);
  // A path with a "." part is refused as a path, while one that names an existing file is reported
  // as not being a folder. Neither takes the slot, as the third request succeeds.
  request["path"] = "sub/.";
  EXPECT_EQ(send(request), Messages{error("FILE_PATH_REFUSED", "path refused", "u1")});
  request["path"] = "sub/report.pdf";
  EXPECT_EQ(send(request), Messages{error("FILE_NOT_FOUND", "not a folder", "u1")});
  request["path"] = "sub";
  ASSERT_EQ(send(request), kReady);
  // The names "report.pdf" and "report (1).pdf" are taken, so the upload was accepted as "report
  // (2).pdf". That name is now taken as well, before the upload ends.
  write_file(root_dir / "sub" / "report (2).pdf", "someone else's");
  ASSERT_TRUE(send(chunk(0, "new")).empty());
  EXPECT_EQ(send(end_of(3, sha256_hex("new"))), Messages{done(3)});
  // The second search numbers the name already chosen, not the requested one, which gives "report
  // (2) (1).pdf" and not "report (3).pdf".
  EXPECT_EQ(read_file(root_dir / "sub" / "report (2) (1).pdf"), "new");
  EXPECT_EQ(read_file(root_dir / "sub" / "report (2).pdf"), "someone else's");
  EXPECT_EQ(read_file(root_dir / "sub" / "report.pdf"), "old");
  EXPECT_FALSE(present(uploads)) << "a named folder leaves the upload folder alone";
}

TEST_F(FilesTest, FailedEndLeavesNeitherTheFileNorItsPart) {
  const std::string data = "hello";
  // The right hash in upper case, which must not match: the comparison is exact.
  std::string upper = sha256_hex(data);
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  struct Case {
    // The size given in "file.put". The data sent is "hello", five bytes, in every case.
    std::uint64_t declared;
    json::Value end;
    const char* code;
  };
  // In the third case the end claims 4 bytes though 5 were declared and sent. In the fourth the
  // end is right about the 5 sent, but 6 were declared. Both carry the right hash, so only the
  // size can be at fault.
  const Case cases[] = {
      {5, end_of(5, upper), "HASH_MISMATCH"},
      {5, {{"t", "file.end"}, {"id", "u1"}, {"bytes", 5}}, "HASH_MISMATCH"},
      {5, end_of(4, sha256_hex(data)), "SIZE_MISMATCH"},
      {6, end_of(5, sha256_hex(data)), "SIZE_MISMATCH"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_EQ(send(put("a.txt", c.declared)), kReady);
    ASSERT_TRUE(send(chunk(0, data)).empty());
    // The reply reports the 5 bytes received, even where the end said 4.
    EXPECT_EQ(send(c.end), Messages{done(5, c.code)});
    EXPECT_EQ(entries_in(uploads), 0u);
    EXPECT_TRUE(send(c.end).empty()) << "the slot is free";
  }
  // A file of size zero needs no chunk at all; the end may follow the request directly.
  ASSERT_EQ(send(put("empty", 0)), kReady);
  EXPECT_EQ(send(end_of(0, sha256_hex(""))), Messages{done(0)});
  EXPECT_EQ(read_file(uploads / "empty"), "");
}

TEST_F(FilesTest, RefusedChunksCancelTheUpload) {
  struct Case {
    std::uint64_t declared;
    json::Value chunk;
    const char* reason;
  };
  // Numbering starts at 0, so a first chunk with 1 is refused. Empty data, base64 without its
  // padding, a missing number and a chunk of 49'153 bytes give the same reason. Going past the
  // declared size is TOO_LARGE, as with 3 bytes for a declared 2.
  const Case cases[] = {
      {10, chunk(1, "abc"), "BAD_SEQUENCE"},
      {10, {{"t", "file.chunk"}, {"id", "u1"}, {"seq", 0}, {"data", ""}}, "BAD_SEQUENCE"},
      {10, {{"t", "file.chunk"}, {"id", "u1"}, {"seq", 0}, {"data", "aGk"}}, "BAD_SEQUENCE"},
      {10, {{"t", "file.chunk"}, {"id", "u1"}, {"data", "aGk="}}, "BAD_SEQUENCE"},
      {100'000, chunk(0, pattern(49'153)), "BAD_SEQUENCE"},
      {2, chunk(0, "abc"), "TOO_LARGE"},
      {0, chunk(0, "a"), "TOO_LARGE"},
  };
  for (const Case& c : cases) {
    // Cut short because one of the cases holds a chunk of over 49'000 bytes.
    SCOPED_TRACE(c.chunk.dump().substr(0, 80));
    ASSERT_EQ(send(put("a.txt", c.declared)), kReady);
    // The service ends the upload on its own and deletes the part file; no "file.end" is needed.
    EXPECT_EQ(send(c.chunk), Messages{cancelled(c.reason)});
    EXPECT_EQ(entries_in(uploads), 0u);
  }
  // A repeated chunk after a good one.
  ASSERT_EQ(send(put("a.txt", 10)), kReady);
  EXPECT_TRUE(send(chunk(0, "abc")).empty());
  EXPECT_EQ(send(chunk(0, "abc")), Messages{cancelled("BAD_SEQUENCE")});
  EXPECT_EQ(entries_in(uploads), 0u);
  // Number 1 would have been the next good chunk, so the silence shows that the upload is gone.
  EXPECT_TRUE(send(chunk(1, "abc")).empty()) << "nothing carries the id any more";
}

TEST_F(FilesTest, UploadRequestChecks) {
  make(all_allowed(1));
  // The name is bad as well, but the size is answered first. This size is one byte over 512 x
  // 1'048'576, which is refused whatever the session allows.
  EXPECT_EQ(send(put("../bad", 536'870'913)), Messages{error("FILE_WRITE_FAILED", "bad size", "u1")});
  for (json::Value size : {json::Value(-1), json::Value(10.5), json::Value("10"), json::Value()}) {
    EXPECT_EQ(send(put("a.txt", size)), Messages{error("FILE_WRITE_FAILED", "bad size", "u1")}) << size;
  }
  // all_allowed(1) permits 1'048'576 bytes. One byte more is a valid size but over the session's
  // limit, hence FORBIDDEN and not "bad size".
  EXPECT_EQ(send(put("a.txt", 1'048'577)),
            Messages{error("FORBIDDEN", "file is larger than the session allows", "u1")});
  // Names with the part file suffix are refused, so a finished upload cannot look like an
  // unfinished one.
  EXPECT_EQ(send(put("a.zovpart", 1)), Messages{error("FILE_WRITE_FAILED", "bad file name", "u1")});
  EXPECT_EQ(send({{"t", "file.put"}, {"id", "u1"}, {"size", 1}}),
            Messages{error("FILE_WRITE_FAILED", "bad file name", "u1")});
  EXPECT_FALSE(present(uploads)) << "nothing is created for a refused request";
  EXPECT_EQ(send(put("a.txt", 1'048'576)), kReady);
  send({{"t", "file.cancel"}, {"id", "u1"}});

  make(all_allowed(512));
  // The upper bound itself is accepted: 512 x 1'048'576 = 536'870'912.
  EXPECT_EQ(send(put("a.txt", 536'870'912)), kReady);
}

TEST_F(FilesTest, LongNamesUseAPartFileNamedAfterTheId) {
  // The name is 254 bytes. With the 8 bytes of ".zovpart" it would be 262, over the 255 byte limit
  // that file systems commonly have.
  const std::string long_name = std::string(250, 'n') + ".txt";
  ASSERT_EQ(send(put(long_name, 2)), kReady);
  EXPECT_TRUE(present(uploads / ".u1.zovpart"));
  ASSERT_TRUE(send(chunk(0, "hi")).empty());
  EXPECT_EQ(send(end_of(2, sha256_hex("hi"))), Messages{done(2)});
  EXPECT_EQ(read_file(uploads / long_name), "hi");
}

TEST_F(FilesTest, ALongNameAlreadyTakenEndsUnderAShortenedNumberedName) {
  const std::string name = std::string(248, 'n') + ".txt";  // 252 bytes
  fs::create_directories(uploads);
  write_file(uploads / name, "old");
  ASSERT_EQ(send(put(name, 2)), kReady);
  ASSERT_TRUE(send(chunk(0, "hi")).empty());
  EXPECT_EQ(send(end_of(2, sha256_hex("hi"))), Messages{done(2)});
  // Adding " (1)" to the 252 byte name would make 256 bytes. One "n" is dropped from the stem,
  // which gives 247 + 4 + 4 = 255, and the extension is kept.
  EXPECT_EQ(read_file(uploads / (std::string(247, 'n') + " (1).txt")), "hi");
  EXPECT_EQ(read_file(uploads / name), "old");
}

TEST_F(FilesTest, PartFileNeverWritesThroughALink) {
  fs::create_directories(uploads);
  fs::create_symlink(outside / "keep.txt", uploads / "a.txt.zovpart");
  // The link is neither followed nor removed. The request fails instead, so the file outside keeps
  // its content.
  EXPECT_EQ(send(put("a.txt", 1)), Messages{error("FILE_WRITE_FAILED", "cannot create the file", "u1")});
  EXPECT_TRUE(fs::is_symlink(uploads / "a.txt.zovpart"));
  // A part file left by an upload that never finished is replaced.
  write_file(uploads / "b.txt.zovpart", "stale data");
  ASSERT_EQ(send(put("b.txt", 1)), kReady);
  ASSERT_TRUE(send(chunk(0, "x")).empty());
  EXPECT_EQ(send(end_of(1, sha256_hex("x"))), Messages{done(1)});
  EXPECT_EQ(read_file(uploads / "b.txt"), "x");
}

TEST_F(FilesTest, OnlyTheWrittenFileIsMovedToTheFinalName) {
  // Whatever replaced the part file after "file.put" is neither moved to
  // the final name nor deleted, and the upload is reported failed.
  const std::function<void(const fs::path&)> replacements[] = {
      [&](const fs::path& part) { fs::create_symlink(outside / "keep.txt", part); },
      [&](const fs::path& part) { write_file(part, "someone else's"); },
      [&](const fs::path& part) { fs::create_directory(part); },
  };
  int n = 0;
  for (const auto& replace : replacements) {
    SCOPED_TRACE(n++);
    ASSERT_EQ(send(put("a.txt", 3)), kReady);
    const fs::path part = uploads / "a.txt.zovpart";
    // The service goes on writing to the file it opened, which no longer has a name. The chunk
    // below therefore still succeeds.
    fs::remove(part);
    replace(part);
    // symlink_status() does not follow links, so a link is recorded as a link and not as the file
    // it points to.
    const auto before = fs::symlink_status(part).type();
    ASSERT_TRUE(send(chunk(0, "new")).empty());
    // Size and hash are right, so the failure comes only from the part name no longer leading to
    // the written file.
    EXPECT_EQ(send(end_of(3, sha256_hex("new"))), Messages{done(3, "IO_ERROR")});
    EXPECT_FALSE(fs::exists(fs::symlink_status(uploads / "a.txt")));
    EXPECT_EQ(fs::symlink_status(part).type(), before);
    if (before == fs::file_type::regular) {
      EXPECT_EQ(read_file(part), "someone else's");
    }
    // Clears the name for the next round, where a leftover link or directory would be in the way
    // of the new part file.
    fs::remove(part);
  }
  // Cancelled the same way, the upload leaves the replacement alone too.
  ASSERT_EQ(send(put("a.txt", 3)), kReady);
  fs::remove(uploads / "a.txt.zovpart");
  write_file(uploads / "a.txt.zovpart", "someone else's");
  service->end();
  EXPECT_EQ(read_file(uploads / "a.txt.zovpart"), "someone else's");
}

TEST_F(FilesTest, EndDuringAnUploadDeletesThePartFileSilently) {
  ASSERT_EQ(send(put("a.txt", 10)), kReady);
  ASSERT_TRUE(send(chunk(0, "abc")).empty());
  service->end();
  EXPECT_EQ(entries_in(uploads), 0u);
  // The end would be correct for the three bytes sent, but no upload has this id any more, so
  // there is no reply.
  EXPECT_TRUE(send(end_of(3, sha256_hex("abc"))).empty());
}

}  // namespace
}  // namespace zov_desktop::files::test

namespace zov_desktop::files::test {
namespace {

TEST_F(FilesTest, SystemServiceUploadsIntoTheUsersDownloadsFolder) {
  const char* saved = std::getenv("HOME");
  // Copied because the text getenv() returned may be changed by the setenv() call that follows.
  const std::string saved_home = saved != nullptr ? saved : "";
  ::setenv("HOME", (base / "home").c_str(), 1);
  auto [sender, receiver] = runtime::unbounded<OpResult>();
  auto system = Files::for_system(all_allowed(), true, std::move(sender));
  // Restored before the first assertion, so a failure cannot leave HOME changed for other tests.
  // The uploads below still land in the test's folder, which shows that the folder is settled when
  // the service is made. An unset HOME is unset again, not left empty.
  if (saved != nullptr)
    ::setenv("HOME", saved_home.c_str(), 1);
  else
    ::unsetenv("HOME");
  ASSERT_TRUE(system);
  EXPECT_FALSE(present(uploads)) << "created by the first upload, not before";
  ASSERT_EQ(system->handle(put("a.txt", 2)), kReady);
  ASSERT_TRUE(system->handle(chunk(0, "hi")).empty());
  EXPECT_EQ(system->handle(end_of(2, sha256_hex("hi"))), Messages{done(2)});
  EXPECT_EQ(read_file(uploads / "a.txt"), "hi");
}

}  // namespace
}  // namespace zov_desktop::files::test
