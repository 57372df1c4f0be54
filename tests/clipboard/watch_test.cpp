#include "clipboard/watch.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "clipboard/access.h"
#include "json/json.h"
#include "platform/clipboard/fake/fake_pasteboard.h"
#include "runtime/deadline.h"
#include "runtime/runtime.h"
#include "timing/timing.h"

namespace zov_desktop::clipboard {
namespace {

using namespace std::chrono_literals;
using platform::clipboard::fake::FakePasteboard;

template <class Done>
bool wait_for(Done done) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

class WatchTest : public ::testing::Test {
 protected:
  void SetUp() override { timing::set_scale(0.01); }  // passes every 10 ms

  void start(std::optional<std::string> seed) {
    if (seed) board_->copy_text(*seed);
    last_seen_ = make_last_seen(std::move(seed));
    auto [tx, rx] = runtime::bounded<std::string>(16);
    rx_ = std::move(rx);
    task_ = rt_.spawn(watch(rt_.blocking_executor(), board_, last_seen_,
                            send_into(std::move(tx), [](std::string message) { return message; })),
                      "clipboard watcher");
  }

  // The "text" of the next "clipboard.update"; none when nothing came.
  std::optional<std::string> next_text() {
    auto got = rt_.block_on(runtime::until(runtime::deadline_after(20s), rx_.receive()));
    if (!got || !*got) return std::nullopt;
    const auto message = json::parse(**got);
    EXPECT_TRUE(message);
    if (!message) return std::nullopt;
    EXPECT_EQ((*message)["t"], "clipboard.update");
    EXPECT_EQ(message->size(), 2u);
    return (*message)["text"].get<std::string>();
  }

  // True when a pass that surely saw the current pasteboard sent nothing.
  // Passes never overlap, so once three more reads have ended, the one
  // that started after this call has also had its send.
  bool quiet() {
    const int from = board_->reads();
    EXPECT_TRUE(wait_for([&] { return board_->reads() >= from + 3; }));
    return !rx_.try_receive();
  }

  std::shared_ptr<FakePasteboard> board_ = std::make_shared<FakePasteboard>();
  SharedLastSeen last_seen_;
  runtime::Receiver<std::string> rx_;
  runtime::Runtime rt_;
  runtime::Task task_;
};

TEST_F(WatchTest, TextPresentAtTheStartIsNotSentANewCopyIs) {
  start("before the session");
  EXPECT_TRUE(quiet());
  board_->copy_text("copied");
  EXPECT_EQ(next_text(), "copied");
  EXPECT_EQ(last_seen_->get(), "copied");
}

TEST_F(WatchTest, TheRelaysOwnTextIsNotEchoed) {
  start(std::nullopt);
  // What the "clipboard.set" handling does: the last-seen text first.
  last_seen_->set("from the relay");
  write(board_.get(), "from the relay");
  EXPECT_TRUE(quiet());
  EXPECT_EQ(board_->text(), "from the relay");
}

TEST_F(WatchTest, SameTextTwiceIsSentOnceAndABAThreeTimes) {
  start(std::nullopt);
  board_->copy_text("A");
  EXPECT_EQ(next_text(), "A");
  board_->copy_text("A");
  EXPECT_TRUE(quiet());
  board_->copy_text("B");
  EXPECT_EQ(next_text(), "B");
  board_->copy_text("A");
  EXPECT_EQ(next_text(), "A");
}

TEST_F(WatchTest, AnEmptyTextIsSentAClearedClipboardIsNot) {
  start("text");
  board_->copy_text("");
  EXPECT_EQ(next_text(), "");
  board_->copy_text("again");
  EXPECT_EQ(next_text(), "again");
  board_->clear();
  EXPECT_TRUE(quiet());
  EXPECT_EQ(last_seen_->get(), "again");
  board_->copy_text("again");
  EXPECT_TRUE(quiet());
}

TEST_F(WatchTest, NoTextToReadSendsNothing) {
  start(std::nullopt);
  board_->copy_picture();
  EXPECT_TRUE(quiet());
  board_->copy_text("hidden");
  board_->set_missing(true);
  EXPECT_TRUE(quiet());
  EXPECT_EQ(last_seen_->get(), std::nullopt);
  board_->set_missing(false);
  board_->set_reads_throw(true);
  EXPECT_TRUE(quiet());
  board_->set_reads_throw(false);
  EXPECT_EQ(next_text(), "hidden");
}

TEST_F(WatchTest, ReadAndWriteOnThePool) {
  const auto blocking = rt_.blocking_executor();
  rt_.block_on(write_on_pool(blocking, board_, "written"));
  EXPECT_EQ(board_->text(), "written");
  EXPECT_EQ(rt_.block_on(read_on_pool(blocking, board_)), "written");
  board_->set_reads_throw(true);
  EXPECT_EQ(rt_.block_on(read_on_pool(blocking, board_)), std::nullopt);
  board_->set_missing(true);
  rt_.block_on(write_on_pool(blocking, board_, "dropped"));
  EXPECT_EQ(rt_.block_on(read_on_pool(blocking, nullptr)), std::nullopt);
  rt_.block_on(write_on_pool(blocking, nullptr, "dropped"));
  board_->set_missing(false);
  EXPECT_EQ(board_->text(), "written");
}

TEST_F(WatchTest, LongTextIsCutButKeptWholeAsLastSeen) {
  // Byte 65,537 is inside a two-byte character starting at byte 65,536.
  std::string text(65535, 'x');
  while (text.size() < 70000) text += "\xd7\x90";
  start(std::nullopt);
  board_->copy_text(text);
  const auto sent = next_text();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->size(), 65535u);
  EXPECT_EQ(*sent, text.substr(0, 65535));
  EXPECT_EQ(last_seen_->get(), text);
  EXPECT_TRUE(quiet());
}

TEST_F(WatchTest, AClosedOutgoingQueueEndsTheWatcher) {
  start(std::nullopt);
  rx_ = {};
  board_->copy_text("nobody listens");
  ASSERT_TRUE(wait_for([&] { return task_.finished(); }));
  const int reads = board_->reads();
  std::this_thread::sleep_for(100ms);  // ten periods
  EXPECT_EQ(board_->reads(), reads);
}

TEST_F(WatchTest, SlowReadsNeverOverlapAndAnAbortDropsTheReadInFlight) {
  board_->set_read_delay(30ms);
  start(std::nullopt);
  board_->copy_text("slow");
  EXPECT_EQ(next_text(), "slow");
  EXPECT_TRUE(wait_for([&] { return board_->reads() >= 4; }));
  EXPECT_EQ(board_->most_reads_at_once(), 1);

  board_->set_read_delay(300ms);
  board_->copy_text("too late");
  std::this_thread::sleep_for(100ms);  // a read is most likely running now
  task_.abort();
  ASSERT_TRUE(wait_for([&] { return task_.finished(); }));
  std::this_thread::sleep_for(400ms);  // the read ends on the pool
  EXPECT_FALSE(rx_.try_receive());
  EXPECT_EQ(last_seen_->get(), "slow");
}

}  // namespace
}  // namespace zov_desktop::clipboard
