// Sessions in the online task: the start with its rejections and shared
// deadline, the relay's messages during a session, and the ends.

#include "files/codec.h"
#include "session/online/session_fixture.h"
#include "support/log_capture.h"

namespace zov_desktop::session::online_test {
namespace {

using zov_desktop::test::relay::Frame;
using Reply = zov_desktop::test::https::Reply;

class SessionTest : public SessionFixture {};

std::string lower(std::string s) {
  for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

TEST_F(SessionTest, AStartIsConfirmedAcceptedAndServedUntilTheRelayEndsIt) {
  test::LogCapture logs;
  server_.push_reply(Reply::with(200, confirm_answer()));
  auto relay = go_online();
  for (const char* bad : {"0A1B2C3D-4E5F-6789-ABCD-EF012345678", "0A1B2C3D-4E5F-6789-ABCD-EF01234567890",
                          "0A1B2C3D4-E5F-6789-ABCD-EF0123456789", "0A1B2C3D-4E5F-6789-ABCD-EF012345678G"}) {
    relay.send_text(start_message(bad));
  }
  relay.send_text(R"({"t":"session.start","session_uid":7})");
  relay.send_text(start_message(kUid, json::parse(R"({"capture":{"color":"gray","jpeg_quality":3,"max_fps":5,)"
                                                  R"("max_long_side":480},"relay_caps":["file_ack"]})")
                                          .value()));
  const auto accept = wait_kind(relay, "session.accept");
  protocol::Capture settings{5, 480, protocol::Color::Gray, 3};
  EXPECT_EQ(accept, protocol::session_accept(kUid, 480, 300, settings));
  EXPECT_EQ(logs.count("warning zov_desktop::session: session.start without a session_uid"), 5u);
  EXPECT_TRUE(wait_status(Status::InSession{"Alex"}));
  const auto confirm = server_.requests().back();
  EXPECT_EQ(confirm.target, "/api/zov/sessions/confirm");
  EXPECT_EQ(confirm.headers.at("x-zov-desktop"), "tok-123");
  EXPECT_EQ(confirm.body, std::string(R"({"session_uid":")") + kUid + R"("})");
  EXPECT_EQ(acks_, std::vector<bool>{true});

  // The Start command: the viewer is greeted; its bytes reach the stream.
  auto greeting = relay.wait_frame(Frame::Kind::Binary);
  ASSERT_TRUE(greeting);
  EXPECT_EQ(greeting->payload, "RFB 003.008\n");
  relay.send_binary("RFB 003.008\n");
  auto security = relay.wait_frame(Frame::Kind::Binary, 2);
  ASSERT_TRUE(security);
  EXPECT_EQ(security->payload, std::string("\x01\x01", 2));  // one type: None

  relay.send_text(start_message(lower(kUid)));
  EXPECT_EQ(wait_kind(relay, "session.reject"), protocol::session_reject("busy"));
  relay.send_text(R"({"t":"button"})");
  EXPECT_EQ(wait_kind(relay, "error"), protocol::error("UNSUPPORTED", "not supported on a desktop", "button"));
  relay.send_text(R"({"t":"error","code":"E1","ref":"x"})");
  relay.send_text(R"({"t":"capture.set","max_fps":0})");
  relay.send_text(R"({"t":"session.end","session_uid":"0A1B2C3D-4E5F-6789-ABCD-EF012345678A"})");
  relay.send_text(R"({"t":"input.text"})");
  EXPECT_EQ(wait_kind(relay, "error", 2), protocol::error("UNSUPPORTED", "not supported on a desktop", "input.text"));
  EXPECT_TRUE(logs.contains("info zov_desktop::session: repeater error E1 ref x"));

  const auto ended = std::chrono::steady_clock::now();
  relay.send_text(R"({"t":"session.end","reason":"admin","session_uid":")" + lower(kUid) + R"("})");
  EXPECT_EQ(wait_idle(), "ended");
  EXPECT_LT(std::chrono::steady_clock::now() - ended, 20s);
  EXPECT_TRUE(logs.contains("info zov_desktop::session: session ended: admin"));
  EXPECT_TRUE(of_kind(relay, "session.end").empty());
  for (int i = 0; i < 2000 && screen_->closed_count() == 0; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(screen_->closed_count(), 1);  // the streaming thread got Stop
}

TEST_F(SessionTest, MessagesOfASessionWithoutOneAreDropped) {
  auto relay = go_online();
  relay.send_text(R"({"t":"button"})");
  relay.send_text(R"({"t":"clipboard.set","text":"x"})");
  relay.send_text(R"({"t":"file.list","id":"a1","path":""})");
  relay.send_binary("RFB 003.008\n");
  relay.send_text(R"({"t":"session.end","session_uid":")" + std::string(kUid) + R"("})");
  relay.send_text(R"({"t":"error","code":"E","ref":""})");
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(relay.texts().size(), 1u);  // the hello only
  EXPECT_EQ(manager_->status(), Status(Status::Online{"Noa"}));
  EXPECT_FALSE(board_->text());
}

TEST_F(SessionTest, RefusedStartsLeaveTheTaskOnline) {
  test::LogCapture logs;
  auto relay = go_online();
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* reason;
    const char* log;  // a warning that must appear; null: none new
  };
  const std::vector<Case> cases = {
      {"refused", [&] { server_.push_reply(Reply::with(200, R"({"error":true,"code":"NOPE"})")); }, "confirm_failed",
       "warning zov_desktop::session: confirm: "},
      {"bad answer", [&] { server_.push_reply(Reply::with(200, R"({"error":false,"data":{"admin_name":"A"}})")); },
       "confirm_failed", "warning zov_desktop::session: confirm: "},
      {"confirm past the deadline", [&] { server_.push_reply(Reply::hanging()); }, "capture_unavailable", nullptr},
      {"confirm and picture size together past the deadline",
       [&] {
         auto r = Reply::with(200, confirm_answer());
         r.delay = 2000ms;  // 20 s of the 27 at this scale
         server_.push_reply(r);
         std::lock_guard lock(screen_->mutex);
         screen_->open_delay = 1000ms;  // another 10 s
       },
       "capture_unavailable", nullptr},
      {"capture error",
       [&] {
         server_.push_reply(Reply::with(200, confirm_answer()));
         std::lock_guard lock(screen_->mutex);
         screen_->open_delay = 0ms;
         screen_->open_fails = true;
       },
       "capture_unavailable", "warning zov_desktop::session: capture: screen capture is not permitted"},
      {"no home folder",
       [&] {
         server_.push_reply(Reply::with(200, confirm_answer()));
         {
           std::lock_guard lock(screen_->mutex);
           screen_->open_fails = false;
         }
         std::lock_guard lock(mutex_);
         no_home_ = true;
       },
       "capture_unavailable", nullptr},
  };
  std::size_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto warnings = logs.count("warning zov_desktop::session");
    c.arrange();
    relay.send_text(start_message(kUid));
    EXPECT_EQ(wait_kind(relay, "session.reject", ++n), protocol::session_reject(c.reason));
    if (c.log) {
      EXPECT_TRUE(logs.contains(c.log));
    } else {
      EXPECT_EQ(logs.count("warning zov_desktop::session"), warnings);
    }
    EXPECT_EQ(manager_->status(), Status(Status::Online{"Noa"}));
  }
  EXPECT_TRUE(of_kind(relay, "session.accept").empty());

  // Nothing of the refused starts stays behind: the next one is accepted.
  {
    std::lock_guard lock(mutex_);
    no_home_ = false;
  }
  server_.push_reply(Reply::with(200, confirm_answer()));
  relay.send_text(start_message(kUid));
  EXPECT_EQ(wait_kind(relay, "session.accept"), protocol::session_accept(kUid, 960, 600, protocol::Capture{}));
}

TEST_F(SessionTest, ADisabledAgentRefusesWithoutConfirming) {
  relay_.push_script(zov_desktop::test::relay::Script::welcoming(R"({"t":"welcome","v":2,"settings":{"enabled":false}})"));
  auto relay = go_online();
  relay.send_text(start_message(kUid));
  EXPECT_EQ(wait_kind(relay, "session.reject"), protocol::session_reject("disabled"));
  EXPECT_EQ(server_.requests().size(), 0u);
}

TEST_F(SessionTest, InvalidCaptureSettingsStartWithTheDefaults) {
  server_.push_reply(Reply::with(200, confirm_answer()));
  auto relay = go_online();
  relay.send_text(start_message(
      kUid, json::parse(R"({"capture":{"color":"full","jpeg_quality":6,"max_fps":0,"max_long_side":1280},"relay_caps":"file_ack"})")
                .value()));
  EXPECT_EQ(wait_kind(relay, "session.accept"), protocol::session_accept(kUid, 960, 600, protocol::Capture{}));
  EXPECT_EQ(acks_, std::vector<bool>{false});
}

TEST_F(SessionTest, TheTaskEndsTheSessionOnAStopOrAStreamEnd) {
  struct Case {
    std::optional<stream::StreamEnd> end;  // none: the user's stop
    const char* reason;
    const char* notice;
  };
  int sessions = 0;
  for (const Case c : {Case{std::nullopt, "user_stopped", "stopped"},
                       Case{stream::StreamEnd::CaptureFailed, "capture_unavailable", "ended"},
                       Case{stream::StreamEnd::ProtocolFailed, "vnc_closed", "ended"},
                       Case{stream::StreamEnd::LinkClosed, "device_lost", "ended"}}) {
    SCOPED_TRACE(c.reason);
    auto relay = in_session();
    ++sessions;
    if (c.end) {
      send_stream_end(*c.end);
    } else {
      stop();
    }
    const auto end = wait_kind(relay, "session.end");
    EXPECT_EQ(end, protocol::session_end(kUid, c.reason));
    auto close = relay.wait_frame(Frame::Kind::Close);
    ASSERT_TRUE(close);
    EXPECT_EQ(close->code, std::optional<std::uint16_t>(1000));
    EXPECT_EQ(wait_idle(), c.notice);
    for (int i = 0; i < 2000 && screen_->closed_count() < sessions; ++i) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(screen_->closed_count(), sessions);
    control_.reset();
  }
}

TEST_F(SessionTest, ClipboardTextsCrossWithoutEchoes) {
  board_->copy_text("before the session");
  auto relay = in_session();
  std::this_thread::sleep_for(500ms);  // five watch periods
  EXPECT_TRUE(of_kind(relay, "clipboard.update").empty());  // the seeded text is not sent
  relay.send_text(R"({"t":"clipboard.set","text":"from the viewer"})");
  for (int i = 0; i < 2000 && board_->text() != "from the viewer"; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(board_->text(), "from the viewer");
  std::this_thread::sleep_for(500ms);
  // The relay's own text does not come back. Only a watcher read already
  // under way when it arrived reports the text it saw before, and the next
  // pass then sees the relay's text as a change.
  const auto updates = of_kind(relay, "clipboard.update");
  const bool raced = !updates.empty() && updates.front().value("text", "") == "before the session";
  if (!raced) {
    EXPECT_TRUE(updates.empty());
  }

  const std::string longest(65536, 'a');
  relay.send_text(json::write(json::Value{{"t", "clipboard.set"}, {"text", longest + "b"}}));
  relay.send_text(json::write(json::Value{{"t", "clipboard.set"}, {"text", longest}}));
  for (int i = 0; i < 2000 && board_->text() != longest; ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(board_->text(), longest);
  EXPECT_EQ(board_->writes(), 2);  // the over-long text was dropped

  board_->copy_text("local");
  EXPECT_TRUE(relay.wait_until([&](const auto& frames) {
    for (const auto& u : of_kind(frames, "clipboard.update")) {
      if (u.value("text", "") == "local") return true;
    }
    return false;
  }));
}

TEST_F(SessionTest, ASessionWithoutTheClipboardRefusesClipboardSet) {
  auto relay = in_session(confirm_answer(false));
  relay.send_text(R"({"t":"clipboard.set"})");
  EXPECT_EQ(wait_kind(relay, "error"),
            protocol::error("FORBIDDEN", "clipboard is disabled for this session", "clipboard.set"));
  EXPECT_EQ(board_->writes(), 0);
}

TEST_F(SessionTest, FileRequestsReachTheServiceAndItsRepliesGoOutInOrder) {
  {
    std::ofstream big(dir_ / "root" / "big.bin", std::ios::binary);
    big << std::string(100'000, 'z');
  }
  auto relay = in_session();
  relay.send_text(R"({"t":"file.get","id":"d1","path":"big.bin"})");
  const auto end = wait_kind(relay, "file.end");
  EXPECT_EQ(end.value("bytes", 0u), 100'000u);
  std::vector<std::string> kinds;
  std::vector<std::size_t> sizes;
  for (const auto& text : relay.texts()) {
    auto v = json::parse(text).value();
    const std::string t = v.value("t", "");
    if (!t.starts_with("file.")) continue;
    kinds.push_back(t);
    if (t == "file.chunk") {
      EXPECT_EQ(v.value("seq", 99u), sizes.size());
      sizes.push_back(files::base64_decode(v.value("data", "")).value_or("").size());
    }
  }
  EXPECT_EQ(kinds, (std::vector<std::string>{"file.ready", "file.chunk", "file.chunk", "file.chunk", "file.end"}));
  EXPECT_EQ(sizes, (std::vector<std::size_t>{48'000, 48'000, 4'000}));

  relay.send_text(R"({"t":"file.done","id":"d1"})");
  relay.send_text(R"({"t":"file.mkdir","id":"m1","path":"","name":"made"})");
  const auto made = wait_kind(relay, "file.op.result");
  EXPECT_EQ(made.value("id", ""), "m1");
  EXPECT_TRUE(made.value("ok", false));
  EXPECT_TRUE(std::filesystem::is_directory(dir_ / "root" / "made"));
}

}  // namespace
}  // namespace zov_desktop::session::online_test
