// The online task's stay online: connect, "hello"/"welcome", the ways the
// link ends, the retry rule with fresh tickets and "last_drop", and stops.

#include <algorithm>

#include "session/connect.h"
#include "session/online/online_fixture.h"
#include "support/log_capture.h"

namespace zov_desktop::session::online_test {
namespace {

using zov_desktop::test::relay::Frame;
using zov_desktop::test::relay::Handshake;
using zov_desktop::test::relay::Script;
using Reply = zov_desktop::test::https::Reply;

std::vector<std::string> states(const std::vector<Status>& seen) {
  std::vector<std::string> out;
  for (const auto& s : seen) {
    out.push_back(json::parse(s.to_json()).value_or(json::Value())["state"].get<std::string>());
  }
  return out;
}

class OnlineTest : public OnlineFixture {};

// The online task's own lines, in order.
std::vector<std::string> session_lines(const test::LogCapture& logs) {
  std::vector<std::string> out;
  for (const auto& line : logs.lines()) {
    if (line.find(" zov_desktop::session: ") != std::string::npos) out.push_back(line);
  }
  return out;
}

TEST_F(OnlineTest, HelloWelcomeThenOnlineAndAStopSendsCloseIdleAfterTheWait) {
  timing::set_scale(1.0);  // the 300 ms wait at its real length
  start();
  auto relay = peer(0);
  const auto h = hello(0);
  const std::string expected = std::string(R"x({"android":1,"caps":["clipboard","file","file_ack","file_ops"],)x") +
                               R"x("model":"macOS 14.5 (Mac)","t":"hello","ticket":")x" + kFirstTicket +
                               R"x(","v":2,"zov_version":"0.1.4"})x";
  EXPECT_EQ(json::write(h), expected);
  EXPECT_EQ(relay.headers()["user-agent"], "ZOV/0.1.4");
  EXPECT_EQ(relay.target(), "/ws");
  for (int i = 0; i < 1000 && manager_->status() != Status(Status::Online{"Noa"}); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(manager_->status(), Status(Status::Online{"Noa"}));

  const auto stopped = std::chrono::steady_clock::now();
  stop();
  auto close = relay.wait_frame(Frame::Kind::Close);
  ASSERT_TRUE(close);
  EXPECT_EQ(close->code, std::optional<std::uint16_t>(1000));
  EXPECT_EQ(close->payload, "idle");
  EXPECT_GE(close->at - stopped, 280ms);
  EXPECT_EQ(wait_idle(), "stopped");
  EXPECT_EQ(states(sink_->seen()), (std::vector<std::string>{"connecting", "online", "idle"}));
  EXPECT_EQ(relay.texts().size(), 1u);  // nothing but the hello went out
  EXPECT_EQ(ticket_fetches(), 0u);
}

TEST_F(OnlineTest, AWelcomeOfAnotherVersionFailsAtOnceWithoutATicketFetch) {
  for (const char* welcome : {R"({"t":"welcome","v":3})", R"({"t":"welcome","v":"2"})", R"({"t":"welcome","v":2.0})",
                              R"({"t":"welcome"})"}) {
    SCOPED_TRACE(welcome);
    test::LogCapture logs;
    relay_.push_script(Script::welcoming(welcome));
    const auto before = relay_.connections();
    start();
    EXPECT_EQ(wait_idle(), "connect_failed");
    EXPECT_EQ(relay_.connections(), before + 1);
    EXPECT_EQ(ticket_fetches(), 0u);
    EXPECT_TRUE(logs.contains("warning zov_desktop::session: connect: bad welcome"));
    control_.reset();
  }
}

TEST_F(OnlineTest, FramesBeforeTheWelcomeAreDropped) {
  test::LogCapture logs;
  relay_.push_script(Script::no_welcome());
  start();
  auto relay = peer(0);
  hello(0);
  relay.send_text(R"({"t":"ping"})");
  relay.send_text("[1,2]");
  relay.send_text("not json");
  relay.send_binary("\x01\x02");
  relay.send_text(R"({"t":"welcome","v":2})");
  for (int i = 0; i < 1000 && manager_->status() != Status(Status::Online{"Noa"}); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(manager_->status(), Status(Status::Online{"Noa"}));
  EXPECT_TRUE(logs.contains("warning zov_desktop::link: frame before welcome ignored: \"ping\""));
  EXPECT_TRUE(logs.contains("warning zov_desktop::link: frame before welcome ignored: None"));
  EXPECT_EQ(logs.count("frame before welcome ignored"), 2u);
}

TEST(SessionsEnabled, OnlyFalseSwitchesSessionsOff) {
  for (const auto& [welcome, enabled] : std::vector<std::pair<const char*, bool>>{
           {R"({"t":"welcome","v":2})", true},
           {R"({"settings":{"enabled":"no"},"t":"welcome","v":2})", true},
           {R"({"settings":{"enabled":true},"t":"welcome","v":2})", true},
           {R"({"settings":7,"t":"welcome","v":2})", true},
           {R"({"settings":{"enabled":false},"t":"welcome","v":2})", false},
       }) {
    EXPECT_EQ(sessions_enabled(*json::parse(welcome)), enabled) << welcome;
  }
}

class ReconnectTest : public OnlineFixture {
 protected:
  ReconnectTest() : OnlineFixture(0.1) {}  // one second: 100 ms
};

TEST_F(ReconnectTest, ATemporaryCloseKeepsTheStatusFetchesATicketAndReportsTheDrop) {
  test::LogCapture logs;
  // The link's age is reported in whole seconds: at half speed, 10.5 s leaves
  // a quarter of a real second either side for a loaded machine.
  timing::set_scale(0.5);
  start();
  auto first = peer(0);
  hello(0);
  std::this_thread::sleep_for(5250ms);  // 10.5 s
  first.send_close(1012);
  const auto h = hello(1);
  EXPECT_EQ(h["ticket"], kFreshTicket);
  EXPECT_EQ(json::write(h["last_drop"]), R"({"after_sec":10,"code":1012,"in_session":false,"transfer":false,"why":"closed"})");
  EXPECT_TRUE(logs.contains(R"(info zov_desktop::session: socket closed: ByPeer { code: 1012, reason: "" })"));

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].target, "/api/zov/device/socket-ticket");
  EXPECT_EQ(requests[0].body, "{}");
  EXPECT_EQ(requests[0].headers.at("x-zov-desktop"), "tok-123");
  for (int i = 0; i < 1000 && states(sink_->seen()).size() < 4; ++i) std::this_thread::sleep_for(5ms);
  // Online stays shown through the back-off and the ticket fetch.
  EXPECT_EQ(states(sink_->seen()), (std::vector<std::string>{"connecting", "online", "connecting", "online"}));
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find(kFirstTicket), std::string::npos) << line;
    EXPECT_EQ(line.find(kFreshTicket), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
  }
}

TEST_F(ReconnectTest, AFinalCloseEndsWithClosedWithoutRetrying) {
  for (const std::uint16_t code : {1000, 4000, 1005}) {
    SCOPED_TRACE(code);
    const auto index = relay_.connections();
    start();
    hello(index);
    if (code == 1005) {
      peer(index).send_close();  // no code at all
    } else {
      peer(index).send_close(code, "bye");
    }
    EXPECT_EQ(wait_idle(), "closed");
    EXPECT_EQ(relay_.connections(), index + 1);
    EXPECT_EQ(ticket_fetches(), 0u);
    control_.reset();
  }
}

TEST_F(ReconnectTest, AFailedAttemptKeepsTheLastDropAndALaterWelcomeDoesNotClearIt) {
  start();
  hello(0);
  peer(0).send_close(4503, "busy");
  relay_.push_script(Script{Handshake::Refuse});
  peer(1);  // refused: a failed attempt
  const auto h2 = hello(2);
  ASSERT_TRUE(h2.contains("last_drop"));
  EXPECT_EQ(h2["last_drop"]["code"], 4503);
  peer(2).end();  // the second online link drops without a close
  const auto h3 = hello(3);
  EXPECT_EQ(h3["last_drop"]["why"], "io");
  EXPECT_FALSE(h3["last_drop"].contains("code"));
  EXPECT_EQ(ticket_fetches(), 3u);
}

TEST_F(OnlineTest, APingTimeoutIsATemporaryDrop) {
  start();
  peer(0).set_answer_pings(false);
  const auto h = hello(1);
  EXPECT_EQ(h["last_drop"]["why"], "ping_timeout");
  EXPECT_EQ(h["last_drop"]["in_session"], false);
  EXPECT_FALSE(h["last_drop"].contains("code"));
}

TEST_F(OnlineTest, FourAttemptsWithoutAWelcomeEndWithConnectFailed) {
  test::LogCapture logs;
  relay_.set_default_script(Script{Handshake::Silent});
  const auto started_at = std::chrono::steady_clock::now();
  start();
  EXPECT_EQ(wait_idle(), "connect_failed");
  // 4 × 45 + 2 + 4 + 8 seconds, scaled.
  EXPECT_GE(std::chrono::steady_clock::now() - started_at, 1900ms);
  EXPECT_EQ(relay_.connections(), 4u);
  EXPECT_EQ(ticket_fetches(), 3u);
  // Each attempt with where it hung and what followed: 2, 4, 8 s scaled.
  const char* prefix = "warning zov_desktop::session: connect: no welcome in time (still in the WebSocket handshake); ";
  EXPECT_EQ(session_lines(logs), (std::vector<std::string>{
                                     std::string(prefix) + "next attempt in 0.02 s",
                                     std::string(prefix) + "next attempt in 0.04 s",
                                     std::string(prefix) + "next attempt in 0.08 s",
                                     std::string(prefix) + "no further attempt",
                                 }));
}

TEST_F(OnlineTest, AnAttemptCutByItsDeadlineNamesTheStepItHungIn) {
  // Attempts of 2.25 s: a loaded machine's handshakes fit well within.
  timing::set_scale(0.05);
  // Accepts TCP and never answers: TLS never gets its server's hello.
  zov_desktop::test::https::Server mute{{.silent = true}};
  struct Case {
    std::optional<Script> script;  // none: the mute server instead of the relay
    const char* step;
  };
  const Case cases[] = {
      {std::nullopt, "in the TLS handshake"},
      {Script{Handshake::Silent}, "in the WebSocket handshake"},
      {Script::no_welcome(), "waiting for the welcome"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.step);
    test::LogCapture logs;
    if (c.script) relay_.push_script(*c.script);
    start(c.script ? relay_.url() : "wss://127.0.0.1:" + std::to_string(mute.port()) + "/ws");
    const std::string line = std::string("warning zov_desktop::session: connect: no welcome in time (still ") + c.step +
                             "); next attempt in 0.1 s";
    for (int i = 0; i < 2000 && !logs.contains(line); ++i) std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(logs.contains(line)) << ::testing::PrintToString(session_lines(logs));
    stop();
    EXPECT_EQ(wait_idle(), "stopped");
    control_.reset();
  }
}

TEST_F(OnlineTest, EachFailedAttemptLogsItsReasonAndTheWaitBeforeTheNext) {
  test::LogCapture logs;
  relay_.set_default_script(Script::no_welcome());
  // The second ticket fetch finds the device API down behind its proxy.
  server_.push_reply(Reply::with(200, ticket_answer()));
  server_.push_reply(Reply::with(503, "<html>Service Unavailable</html>"));
  start();
  hello(0);
  peer(0).send_raw("garbage\r\n");  // no WebSocket frame at all
  hello(1);
  peer(1).send_raw(std::string("\x81\x7e\x01\x00{\"t\":\"welc", 14));  // a frame cut short
  peer(1).end();
  EXPECT_EQ(wait_idle(), "connect_failed");
  EXPECT_EQ(ticket_fetches(), 2u);

  const auto lines = session_lines(logs);
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(lines[0].starts_with("warning zov_desktop::session: connect: closed before welcome: ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with("; next attempt in 0.02 s")) << lines[0];
  EXPECT_EQ(lines[1], "warning zov_desktop::session: connect: closed before welcome: ended; next attempt in 0.04 s");
  EXPECT_EQ(lines[2],
            "warning zov_desktop::session: socket-ticket: network: HTTP 503 without an envelope; no further attempt");
  for (const auto& line : logs.lines()) {
    EXPECT_EQ(line.find(kFirstTicket), std::string::npos) << line;
    EXPECT_EQ(line.find(kFreshTicket), std::string::npos) << line;
    EXPECT_EQ(line.find("tok-123"), std::string::npos) << line;
  }
}

TEST_F(OnlineTest, ACloseBeforeTheWelcomeIsRetriedOnlyForATemporaryCode) {
  // Ticket fetches and attempts within their real bounds divided by ten, not
  // a hundred: a loaded machine's TLS handshakes outlast 200 ms.
  timing::set_scale(0.1);
  for (const auto& [code, fetches] : std::vector<std::pair<std::uint16_t, std::size_t>>{{1013, 3}, {1000, 0}}) {
    SCOPED_TRACE(code);
    test::LogCapture logs;
    relay_.set_default_script(Script::no_welcome());
    const auto first = relay_.connections();
    const auto fetched = ticket_fetches();
    start();
    for (std::size_t i = 0; i < (fetches ? 4u : 1u); ++i) {
      hello(first + i);
      peer(first + i).send_close(code);
    }
    EXPECT_EQ(wait_idle(), "connect_failed");
    EXPECT_EQ(ticket_fetches() - fetched, fetches);
    const std::string line = "warning zov_desktop::session: connect: closed before welcome: code " +
                             std::to_string(code) + ", reason \"\"; ";
    EXPECT_EQ(logs.count(line + "next attempt in"), fetches);
    EXPECT_EQ(logs.count(line + "no further attempt"), 1u);
    control_.reset();
  }
}

TEST_F(OnlineTest, ABadSocketTicketAnswerEndsWithConnectFailed) {
  for (const std::string& answer : {ticket_answer(std::string(42, 'a')), std::string(R"({"error":false,"data":{}})"),
                                   std::string(R"({"error":false,"data":[]})")}) {
    SCOPED_TRACE(answer);
    test::LogCapture logs;
    server_.push_reply(Reply::with(200, answer));
    const auto index = relay_.connections();
    start();
    hello(index);
    peer(index).send_close(1001);
    EXPECT_EQ(wait_idle(), "connect_failed");
    EXPECT_TRUE(logs.contains("info zov_desktop::session: socket-ticket: bad answer: ticket; no further attempt"));
    EXPECT_EQ(relay_.connections(), index + 1);
    control_.reset();
  }
}

TEST_F(OnlineTest, ARefusedTicketFetchEndsWithConnectFailed) {
  test::LogCapture logs;
  server_.push_reply(Reply::with(403, R"({"error":true,"code":"DESKTOP_GONE","retryable":false})"));
  start();
  hello(0);
  peer(0).end();
  EXPECT_EQ(wait_idle(), "connect_failed");
  EXPECT_TRUE(logs.contains("info zov_desktop::session: socket-ticket: refused: DESKTOP_GONE; no further attempt"));
}

TEST_F(OnlineTest, AStopDuringTheBackOffEndsAtOnce) {
  timing::set_scale(1.0);  // a back-off of 2 real seconds
  relay_.set_default_script(Script{Handshake::Refuse});
  start();
  ASSERT_TRUE(peer(0).wait_gone());
  std::this_thread::sleep_for(100ms);
  const auto stopped = std::chrono::steady_clock::now();
  stop();
  EXPECT_EQ(wait_idle(), "stopped");
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 1s);
  EXPECT_EQ(relay_.connections(), 1u);
  EXPECT_EQ(ticket_fetches(), 0u);
}

TEST_F(OnlineTest, AStopWhileConnectingEndsAtOnceWithoutAMessage) {
  relay_.set_default_script(Script::no_welcome());
  start();
  hello(0);
  stop();
  EXPECT_EQ(wait_idle(), "stopped");
  EXPECT_TRUE(peer(0).wait_gone());
  EXPECT_EQ(peer(0).wait_frame(Frame::Kind::Close, 1, 0ms), std::nullopt);
}

TEST_F(OnlineTest, TheControlQueueClosingIsAStop) {
  start();
  hello(0);
  for (int i = 0; i < 1000 && manager_->status() != Status(Status::Online{"Noa"}); ++i) std::this_thread::sleep_for(5ms);
  control_.reset();
  EXPECT_EQ(wait_idle(), "stopped");
  EXPECT_TRUE(peer(0).wait_frame(Frame::Kind::Close));
}

}  // namespace
}  // namespace zov_desktop::session::online_test

namespace zov_desktop::session::online_test {
namespace {

TEST_F(OnlineTest, ARuntimeShutDownWhileOnlineStillEndsIdle) {
  auto other = std::make_unique<runtime::Runtime>();
  auto [tx, rx] = runtime::unbounded<Control>();
  idles_before_ = idles();
  other->spawn(run(*manager_, Handover{kFirstTicket, "tok-123", relay_.url(), "Noa", "m", std::move(rx)}), "online");
  hello(0);
  for (int i = 0; i < 1000 && manager_->status() != Status(Status::Online{"Noa"}); ++i) std::this_thread::sleep_for(5ms);
  ASSERT_EQ(manager_->status(), Status(Status::Online{"Noa"}));
  other.reset();  // the task and its link are destroyed unfinished
  EXPECT_EQ(wait_idle(1s), "stopped");
}

}  // namespace
}  // namespace zov_desktop::session::online_test
