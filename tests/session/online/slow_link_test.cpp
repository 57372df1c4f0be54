// A long download through a slow uplink: the link must stay up by the
// keep-alive rule while the transfer fills the line, and the file arrive
// whole.

#include "files/codec.h"
#include "session/online/session_fixture.h"
#include "support/pacing/proxy.h"

namespace zov_desktop::session::online_test {
namespace {

using zov_desktop::test::relay::Frame;
using Reply = zov_desktop::test::https::Reply;

// 0.5 Mbit/s with every time constant at a twentieth: the line carries
// twenty times the bytes in the same time, so the bytes waiting on it are
// what they would be at the real rate and the keep-alive's 40 s and 80 s
// last 2 s and 4 s.
constexpr double kScale = 0.05;
constexpr std::uint64_t kRate = static_cast<std::uint64_t>(62'500 / kScale);
constexpr std::size_t kFileBytes = 20 * 1024 * 1024;

class SlowLinkTest : public SessionFixture {
 protected:
  SlowLinkTest() {
    timing::set_scale(kScale);
    std::string data(kFileBytes, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 131 + i / 4099) & 0xff);
    files::Sha256 hash;
    hash.update(data.data(), data.size());
    sha256_ = files::hex_digest(hash.finish());
    std::ofstream(dir_ / "root" / "big.bin", std::ios::binary) << data;
  }

  std::string sha256_;
  zov_desktop::test::pacing::Proxy line_{{.target_port = relay_.port(), .rate = kRate}};
};

bool ends_download(const Frame& f) {
  return f.kind == Frame::Kind::Text && f.payload.size() < 1000 &&
         (f.payload.find(R"("t":"file.end")") != std::string::npos ||
          f.payload.find(R"("t":"file.cancel")") != std::string::npos);
}

TEST_F(SlowLinkTest, ALongDownloadKeepsTheLinkUp) {
  server_.push_reply(Reply::with(200, confirm_answer(true, true, 32)));
  start("wss://127.0.0.1:" + std::to_string(line_.port()) + "/ws");
  auto relay = peer(0);
  hello(0);
  wait_status(Status::Online{"Noa"});
  relay.send_text(start_message(kUid));
  wait_kind(relay, "session.accept");
  wait_status(Status::InSession{"Alex"});

  const auto started = std::chrono::steady_clock::now();
  relay.send_text(R"({"t":"file.get","id":"d1","path":"big.bin"})");
  // About 28 MB in Base64 at 1.25 MB/s: some 22 s.
  while (!relay.wait_until(
      [](const std::vector<Frame>& frames) {
        for (std::size_t i = frames.size(); i > 0 && i + 4 > frames.size(); --i) {
          if (ends_download(frames[i - 1])) return true;
        }
        return false;
      },
      1s)) {
    ASSERT_FALSE(relay.wait_gone(0ms)) << "the link dropped after "
                                       << std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count()
                                       << " s";
    ASSERT_LT(std::chrono::steady_clock::now() - started, 150s) << "the download did not end";
  }
  const auto took = std::chrono::steady_clock::now() - started;

  std::string received;
  std::size_t pings = 0;
  json::Value end;
  for (const auto& f : relay.received()) {
    if (f.kind == Frame::Kind::Ping) ++pings;
    if (f.kind != Frame::Kind::Text) continue;
    auto v = json::parse(f.payload).value_or(json::Value());
    if (v.value("t", "") == "file.chunk") received += files::base64_decode(v.value("data", "")).value_or("");
    if (v.value("t", "") == "file.end" || v.value("t", "") == "file.cancel") end = v;
  }
  EXPECT_EQ(end.value("t", ""), "file.end");
  EXPECT_EQ(end.value("bytes", 0u), kFileBytes);
  EXPECT_EQ(end.value("sha256", ""), sha256_);
  EXPECT_EQ(received.size(), kFileBytes);
  // The line was the limit, and the keep-alive ran all along.
  EXPECT_GE(took, std::chrono::duration<double>(static_cast<double>(kFileBytes) * 4 / 3 / kRate) * 0.9);
  EXPECT_GE(pings, static_cast<std::size_t>(took / timing::scaled(std::chrono::seconds(40))) - 1);
  EXPECT_EQ(relay_.connections(), 1u);
  EXPECT_EQ(manager_->status(), Status(Status::InSession{"Alex"}));
}

}  // namespace
}  // namespace zov_desktop::session::online_test
