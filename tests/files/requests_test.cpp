/*
 * Sends JSON requests to the file service through the fixture and compares the replies, mostly for
 * requests that come while the single slot is taken. A transfer is answered directly by send(),
 * while an operation such as a copy runs on and puts its result on a queue that next_result()
 * reads. The slot stays taken until that result is handed to op_finished(), or until "file.done"
 * for a download. Tests that need an operation to be still running use BlockedCopy to stop it
 * inside a block.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

#include "fileops/seam.h"
#include "fixture.h"

namespace zov_desktop::files::test {
namespace {

// A refused operation is answered with "file.op.result" and zero items done, whereas a refused
// transfer gets the message built by error().
json::Value op_result(const char* id, const char* error_code) {
  return {{"t", "file.op.result"}, {"id", id}, {"ok", false}, {"error", error_code}, {"done", 0}};
}

TEST_F(FilesTest, RequestsWithoutAValidIdGetNoReply) {
  write_file(root_dir / "f.bin", "data");
  // A download is left running so that the bad messages below have something they could disturb.
  ASSERT_EQ(send({{"t", "file.get"}, {"id", "d1"}, {"path", "f.bin"}}).size(), 1u);
  // The 65 character id is one over the limit, since 64 characters are accepted at the end of this
  // test. The others are empty, hold a character outside the allowed set, or are not a string.
  const json::Value bad_ids[] = {std::string(65, 'x'), "", "a.b", "a b", "\xc3\xa9", 5, nullptr};
  for (const char* t :
       {"file.get", "file.put", "file.list", "file.mkdir", "file.chunk", "file.end", "file.done", "file.cancel"}) {
    for (const auto& id : bad_ids) {
      json::Value message = {{"t", t}, {"path", ""}, {"name", "a"}, {"size", 1}};
      // A null entry stands for a message with no "id" member at all.
      if (!id.is_null()) message["id"] = id;
      EXPECT_TRUE(send(message).empty()) << message;
    }
  }
  for (const json::Value& other : {json::Value{{"t", "file.list.result"}, {"id", "x"}}, json::Value{{"id", "x"}},
                                   json::Value{{"t", 5}, {"id", "x"}}, json::Value("file.get"), json::Value::array()}) {
    EXPECT_TRUE(send(other).empty()) << other;
  }
  EXPECT_TRUE(service->download_pending()) << "none of them touched the download";
  // The longest valid id does get an answer. It is refused only because the download still runs,
  // and the reply carries the id back in full.
  EXPECT_EQ(send({{"t", "file.get"}, {"id", std::string(64, 'x')}, {"path", "f.bin"}}),
            Messages{error("TRANSFER_BUSY", "a transfer is running", std::string(64, 'x').c_str())});
}

TEST_F(FilesTest, PermissionsAreTestedBeforeTheBusyRule) {
  protocol::Permissions no_transfer = all_allowed();
  no_transfer.file_transfer = false;
  make(no_transfer);
  const auto forbidden = error("FORBIDDEN", "file transfer is not allowed in this session", "r1");
  EXPECT_EQ(send({{"t", "file.get"}, {"id", "r1"}, {"path", "x"}}), Messages{forbidden});
  EXPECT_EQ(send({{"t", "file.put"}, {"id", "r1"}, {"name", "x"}, {"size", 1}}), Messages{forbidden});
  // Without file_transfer even an operation is forbidden, although file_manage is left as
  // all_allowed() gave it.
  EXPECT_EQ(send({{"t", "file.mkdir"}, {"id", "r1"}, {"path", "x"}}), Messages{op_result("r1", "FORBIDDEN")});

  protocol::Permissions no_manage = all_allowed();
  no_manage.file_manage = false;
  make(no_manage);
  write_file(root_dir / "f.bin", "data");
  // The slot is now taken, so a service that looked at it first would answer TRANSFER_BUSY below
  // instead of FORBIDDEN.
  ASSERT_EQ(send({{"t", "file.get"}, {"id", "d1"}, {"path", "f.bin"}}).size(), 1u);
  // These requests lack members such as "name" or "to", yet the answer is still FORBIDDEN, so the
  // permission is tested before the arguments too.
  for (const char* t : {"file.mkdir", "file.rename", "file.delete", "file.move", "file.copy"}) {
    EXPECT_EQ(send({{"t", t}, {"id", "r1"}, {"path", "x"}}), Messages{op_result("r1", "FORBIDDEN")}) << t;
  }
  EXPECT_FALSE(present(root_dir / "x"));
}

TEST_F(FilesTest, OneTransferOrOperationAtATime) {
  write_file(root_dir / "f.bin", "data");
  ASSERT_EQ(send({{"t", "file.get"}, {"id", "d1"}, {"path", "f.bin"}}).size(), 1u);
  // Everything has been read after this, but the client has not yet confirmed it.
  drain_download();
  // A finished download holds the slot until "file.done".
  const auto busy = error("TRANSFER_BUSY", "a transfer is running", "d2");
  EXPECT_EQ(send({{"t", "file.get"}, {"id", "d2"}, {"path", "f.bin"}}), Messages{busy});
  EXPECT_EQ(send({{"t", "file.put"}, {"id", "d2"}, {"name", "a"}, {"size", 1}}), Messages{busy});
  EXPECT_EQ(send({{"t", "file.mkdir"}, {"id", "d2"}, {"path", "x"}}), Messages{op_result("d2", "TRANSFER_BUSY")});
  EXPECT_TRUE(send({{"t", "file.done"}, {"id", "d1"}}).empty());
  EXPECT_EQ(send({{"t", "file.get"}, {"id", "d2"}, {"path", "f.bin"}})[0]["t"], "file.ready");
  // Ends the download d2, which would otherwise make the mkdir below busy.
  service->end();

  // A running operation holds the slot until its result is taken.
  EXPECT_TRUE(send({{"t", "file.mkdir"}, {"id", "o1"}, {"path", ""}, {"name", "made"}}).empty());
  // The directory may already exist by now. The slot is still taken, because nobody has passed the
  // result to op_finished().
  EXPECT_EQ(send({{"t", "file.get"}, {"id", "d3"}, {"path", "f.bin"}}),
            Messages{error("TRANSFER_BUSY", "a transfer is running", "d3")});
  const auto result = next_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->message["id"], "o1");
  EXPECT_EQ(result->message["ok"], true);
  EXPECT_TRUE(fs::is_directory(root_dir / "made"));
  // The operation number must match as well as the id. A refused result must not free the slot, or
  // the next call would fail.
  EXPECT_FALSE(service->op_finished({result->operation + 1, result->message})) << "another operation's";
  EXPECT_TRUE(service->op_finished(*result));
  // The first call gave up the slot, so the same result no longer belongs to anything.
  EXPECT_FALSE(service->op_finished(*result));
  EXPECT_EQ(send({{"t", "file.get"}, {"id", "d3"}, {"path", "f.bin"}})[0]["t"], "file.ready");
}

// Holds a copy at its first block until released.
class BlockedCopy {
 public:
  // The hook runs on the thread that copies and blocks it there, while the test's own thread goes
  // on. It captures this, so the object must outlive its use as the hook.
  BlockedCopy() {
    fileops::set_seam_hook([this](fileops::Seam seam, std::string_view) {
      // Other seams pass straight through, so only the copying of data is held up.
      if (seam != fileops::Seam::Block) return;
      std::unique_lock lock(mutex_);
      reached_ = true;
      changed_.notify_all();
      // The wait gives up the mutex, which lets release() in. released_ is never reset, so later
      // blocks pass without stopping.
      changed_.wait(lock, [&] { return released_; });
    });
  }
  // Releases before removing the hook, so a test that returns early from a failed ASSERT does not
  // leave the copy waiting. Calling release() twice does no harm.
  ~BlockedCopy() {
    release();
    fileops::set_seam_hook({});
  }
  bool wait_reached() {
    std::unique_lock lock(mutex_);
    // The time limit turns a copy that never starts into a failed assertion instead of a hang.
    return changed_.wait_for(lock, std::chrono::seconds(120), [&] { return reached_; });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  // Both flags only go from false to true and are guarded by mutex_.
  bool reached_ = false;
  bool released_ = false;
};

TEST_F(FilesTest, CancelOfAnOperationIsAnsweredByItsResult) {
  write_file(root_dir / "big.bin", pattern(1'000'000));
  fs::create_directory(root_dir / "dest");
  BlockedCopy blocked;
  const json::Value copy = {{"t", "file.copy"}, {"id", "o1"}, {"from", "big.bin"}, {"to", "dest"}};
  ASSERT_TRUE(send(copy).empty());
  ASSERT_TRUE(blocked.wait_reached());
  // The cancel itself gets no reply. The client learns of it from the operation's own result,
  // which arrives after the held block is released.
  EXPECT_TRUE(send({{"t", "file.cancel"}, {"id", "o1"}}).empty());
  blocked.release();
  const auto result = next_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->message["error"], "CANCELLED");
  EXPECT_TRUE(service->op_finished(*result));
  // The copy was stopped part way, and nothing may remain under the target name.
  EXPECT_FALSE(present(root_dir / "dest" / "big.bin"));
}

TEST_F(FilesTest, EndForgetsARunningOperation) {
  write_file(root_dir / "big.bin", pattern(1'000'000));
  fs::create_directory(root_dir / "dest");
  BlockedCopy blocked;
  ASSERT_TRUE(send({{"t", "file.copy"}, {"id", "o1"}, {"from", "big.bin"}, {"to", "dest"}}).empty());
  ASSERT_TRUE(blocked.wait_reached());
  // Unlike a cancel, this also drops the service's record of the operation. The result still
  // reaches the queue, but op_finished() turns it down.
  service->end();
  blocked.release();
  const auto result = next_result();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->message["error"], "CANCELLED");
  EXPECT_FALSE(service->op_finished(*result)) << "a late result is dropped";
}

TEST_F(FilesTest, ALateResultOfAnEarlierSessionIsNotTakenForTheNextOnesOperationOfTheSameId) {
  write_file(root_dir / "big.bin", pattern(1'000'000));
  fs::create_directory(root_dir / "dest");
  BlockedCopy blocked;
  ASSERT_TRUE(send({{"t", "file.copy"}, {"id", "op1"}, {"from", "big.bin"}, {"to", "dest"}}).empty());
  ASSERT_TRUE(blocked.wait_reached());
  service->end();  // the session ends during a block

  // The next session on the same link shares the result queue; its viewer
  // starts its own "op1".
  Files next(fileops::Root::folder(root_dir.string()), uploads.string(), all_allowed(), true, results_tx);
  ASSERT_TRUE(next.handle({{"t", "file.mkdir"}, {"id", "op1"}, {"path", ""}, {"name", "made"}}).empty());
  blocked.release();
  std::optional<OpResult> late, own;
  // The two results can arrive in either order and carry the same id, so they are told apart by
  // "ok": the mkdir succeeds and the copy was cancelled.
  for (int i = 0; i < 2; ++i) {
    auto result = next_result();
    ASSERT_TRUE(result);
    (result->message["ok"] == true ? own : late) = std::move(result);
  }
  EXPECT_EQ(late->message["error"], "CANCELLED");
  // Offered first, while the mkdir still holds the slot. Were the id alone compared, this result
  // would be accepted and the real one below refused.
  EXPECT_FALSE(next.op_finished(*late));
  EXPECT_TRUE(next.op_finished(*own));
}

}  // namespace
}  // namespace zov_desktop::files::test
