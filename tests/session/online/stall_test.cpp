// A relay that stops reading during a session while it keeps sending: the
// link must still end with its write timeout and the task reconnect, and a
// stop must be served at once whatever the task was waiting for.

#include <dirent.h>
#include <unistd.h>

#include "session/online/session_fixture.h"

namespace zov_desktop::session::online_test {
namespace {

using zov_desktop::test::relay::Peer;
using Reply = zov_desktop::test::https::Reply;

// The read position of this process's open descriptor of `file`; none when
// none is open.
std::optional<long long> read_position(const std::filesystem::path& file) {
  const auto wanted = std::filesystem::canonical(file);
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return std::nullopt;
  std::optional<long long> position;
  while (const dirent* entry = ::readdir(fds)) {
    const std::string fd = entry->d_name;
    std::error_code ec;
    if (std::filesystem::read_symlink("/proc/self/fd/" + fd, ec) != wanted) continue;
    std::ifstream info("/proc/self/fdinfo/" + fd);
    std::string key;
    long long value = 0;
    while (info >> key >> value) {
      if (key == "pos:") position = value;
    }
  }
  ::closedir(fds);
  return position;
}

class StallTest : public SessionFixture {
 protected:
  StallTest() {
    std::ofstream big(dir_ / "root" / "big.bin", std::ios::binary);
    big << std::string(9 * 1024 * 1024, 'z');
  }

  Peer peer_at(std::size_t index) {
    auto p = slow_.wait_peer(index);
    if (!p) throw std::runtime_error("no connection " + std::to_string(index));
    return *p;
  }

  // A session on the slow relay, accepted and in session.
  Peer slow_session() {
    server_.push_reply(Reply::with(200, confirm_answer()));
    const auto index = slow_.connections();
    start(slow_.url());
    auto p = peer_at(index);
    p.wait_frame(zov_desktop::test::relay::Frame::Kind::Text);
    wait_status(Status::Online{"Noa"});
    p.send_text(start_message(kUid));
    wait_kind(p, "session.accept");
    wait_status(Status::InSession{"Alex"});
    return p;
  }

  // The relay stops reading; a download then fills the socket and the
  // outgoing queue, and the pump stops reading the file. Then the relay
  // sends `messages` requests that each want a reply.
  void stall(Peer& p, int messages) {
    p.stop_reading();
    p.send_text(R"({"t":"file.get","id":"d1","path":"big.bin"})");
    const auto file = dir_ / "root" / "big.bin";
    std::optional<long long> last;
    auto still_since = std::chrono::steady_clock::now();
    for (int i = 0; i < 2000; ++i) {
      const auto now = std::chrono::steady_clock::now();
      const auto pos = read_position(file);
      if (pos != last || !pos || *pos == 0) {
        last = pos;
        still_since = now;
      } else if (now - still_since > 300ms) {
        break;  // the pump waits for room
      }
      std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(last && *last > 0 && *last < 9 * 1024 * 1024) << "the download did not stall";
    for (int i = 0; i < messages; ++i) p.send_text(R"({"t":"button"})");
  }

  bool stream_ended() {
    for (int i = 0; i < 2000 && screen_->closed_count() == 0; ++i) std::this_thread::sleep_for(5ms);
    return screen_->closed_count() == 1;
  }

  // Write deadline 60 s at scale 0.1: 6 s.
  zov_desktop::test::relay::Relay slow_{{.ca = &ca_, .receive_buffer = 4096}};
};

TEST_F(StallTest, AStopIsServedAtOnceWhileTheRelayDoesNotRead) {
  struct Case {
    int messages;    // 0: the task waits in the loop; more: in a reply's send
    bool close;      // the control queue closes instead of a stop request
  };
  for (const Case c : {Case{0, false}, Case{100, false}, Case{100, true}}) {
    SCOPED_TRACE(c.messages);
    SCOPED_TRACE(c.close);
    auto p = slow_session();
    stall(p, c.messages);
    const auto stopped = std::chrono::steady_clock::now();
    if (c.close) {
      control_.reset();
    } else {
      stop();
    }
    EXPECT_EQ(wait_idle(10s), "stopped");
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
    EXPECT_TRUE(stream_ended());  // its blocking send ended with the link
    control_.reset();
    std::lock_guard lock(screen_->mutex);
    screen_->closed = 0;
  }
}

TEST_F(StallTest, TheLinkEndsWithItsWriteTimeoutAndTheTaskReconnects) {
  auto p = slow_session();
  const auto stalled = std::chrono::steady_clock::now();
  stall(p, 0);
  // The viewer answers the greeting: the streaming thread then waits for
  // room too, and its send fails when the link ends. The link's own end
  // decides what follows, not the stream's.
  p.send_binary("RFB 003.008\n");
  for (int i = 0; i < 100; ++i) p.send_text(R"({"t":"button"})");
  auto next = peer_at(1);
  auto hello = next.wait_frame(zov_desktop::test::relay::Frame::Kind::Text);
  ASSERT_TRUE(hello);
  EXPECT_GE(hello->at - stalled, 6s);
  const auto h = json::parse(hello->payload).value_or(json::Value());
  ASSERT_TRUE(h.contains("last_drop"));
  EXPECT_EQ(h["last_drop"]["why"], "write_timeout");
  EXPECT_EQ(h["last_drop"]["in_session"], true);
  EXPECT_TRUE(wait_status(Status::Online{"Noa"}));
  EXPECT_TRUE(stream_ended());

  const auto stopped = std::chrono::steady_clock::now();
  stop();
  EXPECT_EQ(wait_idle(10s), "stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s);
}

}  // namespace
}  // namespace zov_desktop::session::online_test
