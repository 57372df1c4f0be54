// The open link against the local relay: what the reader delivers and
// drops, how the link ends, keep-alive, the write deadline and the drop.

#include <thread>

#include "link/fixture.h"
#include "support/log_capture.h"

namespace zov_desktop::link {
namespace {

using namespace std::chrono_literals;
using test::relay::Frame;

class LinkTest : public LinkFixture {};

const json::Value* json_of(const std::optional<Incoming>& item) {
  if (!item) return nullptr;
  auto* j = std::get_if<Incoming::Json>(&item->value);
  return j ? &j->value : nullptr;
}

// A text message of exactly `size` bytes holding {"t":"x","pad":"..."}.
std::string padded(std::size_t size) {
  const std::string head = R"({"pad":")", tail = R"(","t":"x"})";
  return head + std::string(size - head.size() - tail.size(), 'a') + tail;
}

TEST_F(LinkTest, TextUpToTheLimitIsDeliveredAndLongerTextDropped) {
  test::LogCapture logs;
  open();
  auto relay = peer();
  relay.send_text(padded(131073));
  relay.send_text(padded(131072));
  auto item = next();
  ASSERT_NE(json_of(item), nullptr);
  EXPECT_EQ(json::write(*json_of(item)).size(), 131072u);
  EXPECT_EQ(logs.count("warning zov_desktop::link: oversized text frame ignored"), 1u);
  relay.send_text(R"({"t":"still"})");
  item = next();
  ASSERT_NE(json_of(item), nullptr);
  EXPECT_EQ((*json_of(item))["t"], "still");
}

TEST_F(LinkTest, TextsWithoutAStringTAreDroppedAndBinaryDelivered) {
  test::LogCapture logs;
  open();
  auto relay = peer();
  using namespace std::string_literals;
  for (const auto& bad : {"[]"s, "{}"s, R"({"t":5})"s, "not json"s, R"({"t":null})"s,
                          "{\"t\":\"session.end\"}\0junk"s}) {
    relay.send_text(bad);
  }
  relay.send_text(R"({"t":""})");
  relay.send_binary(std::string("\x00\x01\xff", 3));
  auto item = next();
  ASSERT_NE(json_of(item), nullptr);
  EXPECT_EQ(json::write(*json_of(item)), R"({"t":""})");
  EXPECT_EQ(logs.count("warning zov_desktop::link: invalid text frame ignored"), 6u);
  item = next();
  ASSERT_TRUE(item);
  auto* bin = std::get_if<Incoming::Binary>(&item->value);
  ASSERT_NE(bin, nullptr);
  EXPECT_EQ(bin->bytes, (Bytes{0x00, 0x01, 0xff}));
}

struct CloseCase {
  std::optional<std::uint16_t> code;
  std::string reason;
  EndReason expected;
};

TEST_F(LinkTest, ACloseFromTheRelayEndsTheLinkByPeer) {
  open();
  auto relay = peer();
  relay.send_close();
  auto reason = next_closed();
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, EndReason(EndReason::ByPeer{1005, ""}));
  // The reader answered the close and then ended; the writer reports nothing
  // more than the closed connection, and the queue closes once both are gone.
  drop();
}

TEST_F(LinkTest, ACloseWithACodeAndReasonKeepsBoth) {
  open();
  peer().send_close(4503, "busy");
  auto reason = next_closed();
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, EndReason(EndReason::ByPeer{4503, "busy"}));
}

TEST_F(LinkTest, AConnectionEndingWithoutACloseIsAnIoEnd) {
  open();
  peer().end();
  auto reason = next_closed();
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, EndReason(EndReason::Io{"ended without a close frame"}));
}

TEST_F(LinkTest, ARelayThatNeverAnswersPingsEndsTheLinkAtTheSecondTick) {
  // 40 s and 80 s, scaled by 0.01.
  open();
  const auto start = std::chrono::steady_clock::now();
  auto relay = peer();
  relay.set_answer_pings(false);
  auto reason = next_closed();
  const auto elapsed = std::chrono::steady_clock::now() - start;
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, EndReason(EndReason::PingTimeout{}));
  auto ping = relay.wait_frame(Frame::Kind::Ping);
  ASSERT_TRUE(ping);
  EXPECT_GE(ping->at - start, 350ms);
  EXPECT_GE(elapsed, 750ms);
  EXPECT_EQ(relay.wait_frame(Frame::Kind::Ping, 2, 0ms), std::nullopt);
}

TEST_F(LinkTest, AnsweredPingsKeepTheLinkAndUnsolicitedPongsAreHarmless) {
  open();
  auto relay = peer();
  relay.send_raw(std::string("\x8a\x00", 2));  // pongs nobody asked for
  relay.send_raw(std::string("\x8a\x00", 2));
  ASSERT_TRUE(relay.wait_frame(Frame::Kind::Ping, 4));
  EXPECT_EQ(next(0ms), std::nullopt);
  relay.send_text(R"({"t":"alive"})");
  EXPECT_NE(json_of(next()), nullptr);
}

class SlowRelayLinkTest : public LinkFixture {
 protected:
  SlowRelayLinkTest() : LinkFixture(0.05, slow()) {}
  static test::relay::Options slow() {
    test::relay::Options o;
    o.receive_buffer = 4096;
    return o;
  }
};

TEST_F(SlowRelayLinkTest, ARelayThatStopsReadingEndsTheLinkWithAWriteTimeout) {
  open();
  auto relay = peer();
  relay.stop_reading();
  std::this_thread::sleep_for(50ms);
  // The writer's 60 s (scaled: 3 s) run out on one of these messages,
  // before the first ping (at 2 s) could be sent.
  std::optional<EndReason> reason;
  for (int i = 0; i < 200 && !reason; ++i) {
    if (link_->outgoing.try_send(Outgoing::binary(Bytes(512 * 1024, 0x42))) != runtime::SendResult::Sent) {
      if (auto item = next(20ms)) {
        if (auto* c = std::get_if<Incoming::Closed>(&item->value)) reason = c->reason;
      }
    }
  }
  if (!reason) reason = next_closed();
  ASSERT_TRUE(reason);
  EXPECT_EQ(*reason, EndReason(EndReason::WriteTimeout{}));
}

TEST_F(SlowRelayLinkTest, AWriteTimeoutIsReportedPastAFullIncomingQueueAndLetsWaitingSendersGo) {
  open();
  auto relay = peer();
  relay.stop_reading();
  // The relay keeps sending while nobody takes incoming items: the reader
  // fills the incoming queue and waits.
  for (int i = 0; i < 100; ++i) relay.send_text(R"({"t":"button"})");
  for (int i = 0; i < 1000 && link_->incoming.size() < kIncomingCapacity; ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(link_->incoming.size(), kIncomingCapacity);
  // A sender waiting for room in the outgoing queue, as the online task
  // does, is let go once the writer's deadline (3 s) has passed.
  // (None: still waiting after 10 s.)
  const auto refused = runtime_.block_on([&]() -> runtime::Async<std::optional<bool>> {
    for (;;) {
      auto item = Outgoing::binary(Bytes(512 * 1024, 0x42));
      auto done = co_await runtime::until(runtime::deadline_after(10s), link_->outgoing.send(std::move(item)));
      if (!done) co_return std::nullopt;
      if (!*done) co_return true;
    }
  }());
  EXPECT_EQ(refused, std::optional<bool>(true));
  for (std::size_t i = 0; i < kIncomingCapacity; ++i) ASSERT_NE(json_of(next()), nullptr) << i;
  EXPECT_EQ(next_closed(), EndReason(EndReason::WriteTimeout{}));
}

// The drop's 2 s grace at full length: scaled down, a loaded machine can let
// it pass before the writer has written the close.
class DropLinkTest : public LinkFixture {
 protected:
  DropLinkTest() : LinkFixture(1.0) {}
};

TEST_F(DropLinkTest, DroppingTheLinkSendsCloseIdleAfterWhatWasQueued) {
  open();
  auto relay = peer();
  auto writer = link_->writer;
  runtime_.block_on([&]() -> runtime::Async<void> {
    link_->outgoing.try_send(Outgoing::text(R"({"t":"a"})"));
    link_->outgoing.try_send(Outgoing::binary(Bytes{1, 2, 3}));
    link_.reset();
    co_return;
  }());
  auto close = relay.wait_frame(Frame::Kind::Close);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, std::optional<std::uint16_t>(1000));
  EXPECT_EQ(close->payload, "idle");
  auto frames = relay.received();
  ASSERT_GE(frames.size(), 3u);
  EXPECT_EQ(frames[0].payload, R"({"t":"a"})");
  EXPECT_EQ(frames[1].kind, Frame::Kind::Binary);
  EXPECT_EQ(frames[2].kind, Frame::Kind::Close);
  EXPECT_TRUE(relay.wait_gone());
  for (int i = 0; i < 1000 && !writer.finished(); ++i) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(writer.finished());
}

class FullQueueLinkTest : public LinkFixture {
 protected:
  // Grace 2 s scaled to 400 ms; write deadline 12 s.
  FullQueueLinkTest() : LinkFixture(0.2) {}
};

TEST_F(FullQueueLinkTest, DroppingTheLinkWithAFullQueueQueuesNoCloseAndAbortsTheWriterAfterTheGrace) {
  open();
  auto relay = peer();
  relay.stop_reading();
  std::this_thread::sleep_for(50ms);
  auto writer = link_->writer;
  // Fill the socket buffers and then the queue itself.
  const auto filled = std::chrono::steady_clock::now() + 10s;
  std::size_t queued = 0;
  while (std::chrono::steady_clock::now() < filled) {
    if (link_->outgoing.try_send(Outgoing::binary(Bytes(1024 * 1024, 0x42))) == runtime::SendResult::Sent) {
      queued = 0;
    } else if (++queued > 20) {
      break;  // full for 200 ms: the writer is stuck
    }
    std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(link_->outgoing.has_room());
  const auto dropped = std::chrono::steady_clock::now();
  drop();
  for (int i = 0; i < 500 && !writer.finished(); ++i) std::this_thread::sleep_for(5ms);
  const auto ended = std::chrono::steady_clock::now();
  ASSERT_TRUE(writer.finished());
  EXPECT_GE(ended - dropped, 350ms);
  relay.resume_reading();
  ASSERT_TRUE(relay.wait_gone());
  EXPECT_EQ(relay.wait_frame(Frame::Kind::Close, 1, 0ms), std::nullopt);
}

}  // namespace
}  // namespace zov_desktop::link
