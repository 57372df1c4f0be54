#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <string>
#include <thread>

#include "platform/input/fake/fake_event_services.h"
#include "rfb/encoder/update_parser.h"
#include "stream/fakes.h"
#include "stream/output.h"
#include "stream/run.h"
#include "stream/scripted_display.h"
#include "stream/stream.h"
#include "stream/viewer.h"
#include "support/log_capture.h"
#include "timing/timing.h"

namespace zov_desktop::stream {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;
using test::FakeScreen;
namespace pf = platform::input;

constexpr auto patience = 30s;  // generous: ASan on a loaded machine

protocol::Capture settings(std::uint32_t fps = 30) {
  protocol::Capture c;
  c.max_fps = fps;
  return c;
}

Bytes greeting() { return {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n'}; }

class StreamTest : public testing::Test {
 protected:
  void SetUp() override { timing::set_scale(0.1); }
  void TearDown() override {
    out_.close();  // a thread waiting for room gives up
    commands_ = {};
    if (thread_.joinable()) thread_.join();
  }

  // On the fake screen unless another capturer is given.
  void launch(protocol::Capture c = settings(), System::OpenCapturer open = {}) {
    auto [out_tx, out_rx] = runtime::bounded<link::Outgoing>(link::kOutgoingCapacity);
    auto [end_tx, end_rx] = runtime::unbounded<StreamEnd>();
    auto [reply_tx, reply_rx] = runtime::oneshot<StartReply>();
    auto [cmd_tx, cmd_rx] = command_queue();
    out_ = std::move(out_rx);
    ends_ = std::move(end_rx);
    reply_ = std::move(reply_rx);
    commands_ = std::move(cmd_tx);
    System system{open ? std::move(open) : screen_->opener(screen_), [events = events_] { return events; }};
    thread_ = std::thread(run, c, std::move(cmd_rx), std::move(out_tx), std::move(end_tx), std::move(reply_tx),
                          std::move(system));
  }

  StartReply reply() {
    const auto until = Clock::now() + patience;
    while (Clock::now() < until) {
      if (auto r = reply_.try_receive()) return *r;
      std::this_thread::sleep_for(1ms);
    }
    ADD_FAILURE() << "no reply";
    return capture::CaptureError::failed("no reply");
  }

  void send(Bytes bytes) { commands_.send(Command::data(std::move(bytes))); }

  std::optional<link::Outgoing> next(Clock::duration wait = patience) {
    const auto until = Clock::now() + wait;
    for (;;) {
      if (auto item = out_.try_receive()) return item;
      if (Clock::now() >= until) return std::nullopt;
      std::this_thread::sleep_for(1ms);
    }
  }
  Bytes binary() {
    auto item = next();
    if (!item) return ADD_FAILURE() << "nothing sent", Bytes{};
    auto* b = std::get_if<link::Outgoing::Binary>(&item->value);
    if (!b) return ADD_FAILURE() << "not binary", Bytes{};
    return b->bytes;
  }
  json::Value text() {
    auto item = next();
    if (!item) return ADD_FAILURE() << "nothing sent", json::Value{};
    auto* t = std::get_if<link::Outgoing::Text>(&item->value);
    if (!t) return ADD_FAILURE() << "not text", json::Value{};
    return *json::parse(t->text);
  }
  // One FramebufferUpdate, joined again from its link messages.
  Bytes update() {
    Bytes all;
    for (;;) {
      const Bytes piece = binary();
      all.insert(all.end(), piece.begin(), piece.end());
      if (piece.size() != max_binary_message) return all;
    }
  }
  // Nothing is queued for a while (the thread had time to act).
  void expect_quiet() { EXPECT_FALSE(next(timing::scaled(1s)).has_value()); }

  // Start, greeting and handshake; the ServerInit's size is checked.
  void greet(std::uint16_t w = 96, std::uint16_t h = 64) {
    commands_.send(Command::start());
    EXPECT_EQ(binary(), greeting());
    send(test::handshake());
    EXPECT_EQ(binary(), (Bytes{1, 1}));
    EXPECT_EQ(binary(), (Bytes{0, 0, 0, 0}));
    const Bytes init = binary();
    ASSERT_GE(init.size(), 4u);
    EXPECT_EQ(init[0] << 8 | init[1], w);
    EXPECT_EQ(init[2] << 8 | init[3], h);
  }

  // Waits for the thread's own end and gives what it reported.
  std::optional<StreamEnd> ended() {
    thread_.join();
    return ends_.try_receive();
  }

  std::shared_ptr<FakeScreen> screen_ = std::make_shared<FakeScreen>();
  std::shared_ptr<pf::fake::FakeEventServices> events_ = std::make_shared<pf::fake::FakeEventServices>();
  runtime::Receiver<link::Outgoing> out_;
  runtime::Receiver<StreamEnd> ends_;
  runtime::OneshotReceiver<StartReply> reply_;
  CommandSender commands_;
  std::thread thread_;
};

// Covered area of an update, in pixels.
std::uint64_t area(const Bytes& update) {
  std::uint64_t sum = 0;
  for (const auto& r : rfb::encoder::test::parse_update(update)) sum += std::uint64_t{r.w} * r.h;
  return sum;
}

TEST_F(StreamTest, AnswersTheSizeAndGreetsOnlyOnStart) {
  launch();
  auto r = reply();
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r.value(), (PictureSize{96, 64}));

  // Bytes before Start are dropped unread: a message type the server
  // refuses would otherwise end the stream.
  send({150, 1, 2, 3});
  expect_quiet();

  greet();
  commands_.send(Command::start());  // a second Start changes nothing
  send(test::request(false));
  EXPECT_EQ(area(update()), 96u * 64u);

  commands_.send(Command::stop());
  EXPECT_EQ(ended(), std::nullopt);
}

TEST_F(StreamTest, StartFailuresAreAnsweredAndNothingRuns) {
  struct Case {
    bool open_fails;
    bool no_sources;
    std::string display;
  };
  for (const Case& c : {Case{true, false, "screen capture is not permitted"},
                        Case{false, true, "capture failed: input injection unavailable"}}) {
    SCOPED_TRACE(c.display);
    screen_->open_fails = c.open_fails;
    events_->no_sources = c.no_sources;
    launch();
    auto r = reply();
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().display(), c.display);
    EXPECT_EQ(ended(), std::nullopt);
    EXPECT_FALSE(out_.try_receive().has_value());
    EXPECT_TRUE(out_.is_closed());
  }
}

TEST_F(StreamTest, ARequestIsServedAtMostOncePerFrameInterval) {
  for (std::uint32_t fps : {10u, 1u}) {
    SCOPED_TRACE(fps);
    screen_ = std::make_shared<FakeScreen>();
    launch(settings(fps));
    ASSERT_TRUE(reply().ok());
    greet();
    const auto began = Clock::now();
    // The first request is served at once: its update comes long before a
    // second interval could have passed even at one frame a second.
    send(test::request(false));
    EXPECT_GT(area(update()), 0u);
    int updates = 1;
    for (; updates < 4; ++updates) {
      send(test::request(true));
      EXPECT_GT(area(update()), 0u);
    }
    const auto took = Clock::now() - began;
    // Grabs start at least one interval apart, so four of them need three.
    const auto interval = timing::scaled(std::chrono::milliseconds(1000 / fps));
    EXPECT_GE(took, 3 * interval);
    EXPECT_LE(screen_->grab_count(), std::size_t(took / interval) + 1);
    TearDown();
  }
}

TEST_F(StreamTest, AnUnchangedScreenSendsNothingUntilItChanges) {
  screen_->changing = false;
  launch();
  ASSERT_TRUE(reply().ok());
  greet();
  send(test::request(false));
  EXPECT_EQ(area(update()), 96u * 64u);
  send(test::request(true));
  expect_quiet();
  EXPECT_GT(screen_->grab_count(), 2u);  // compared again every interval
  {
    std::lock_guard lock(screen_->mutex);
    screen_->fill = 200;
  }
  EXPECT_EQ(area(update()), 96u * 64u);
}

// The colour of an update's first pixel (Raw in the server's format: blue,
// green, red), as 0xRRGGBB.
std::uint32_t first_colour(const Bytes& update) {
  const auto rects = rfb::encoder::test::parse_update(update);
  if (rects.empty() || rects[0].data.size() < 3) return ADD_FAILURE() << "no pixels", 0;
  const auto& d = rects[0].data;
  return std::uint32_t{d[2]} << 16 | std::uint32_t{d[1]} << 8 | d[0];
}

// Over a capturer that rings when its canvas is written, a request that
// found nothing new costs no grabs until a frame is written, and that
// frame is then sent; a new capturer after "max_long_side" rings as well.
TEST_F(StreamTest, AWaitingRequestGrabsNothingUntilTheCanvasIsWritten) {
  auto display = std::make_shared<test::ScriptedDisplay>(96, 64);
  auto c = settings();
  launch(c, display->opener());
  ASSERT_TRUE(reply().ok());
  greet();
  display->show(0x102030);
  send(test::request(false));
  EXPECT_EQ(first_colour(update()), 0x102030u);

  struct Step {
    std::uint32_t colour;
    std::uint32_t max_long_side;
  };
  for (const Step& step : {Step{0x405060, 480}, Step{0x708090, 640}}) {
    const std::size_t grabs = display->grab_count();
    send(test::request(true));
    expect_quiet();  // some thirty frame intervals
    EXPECT_LE(display->grab_count(), grabs + 1);  // the one that found nothing new
    display->show(step.colour);
    const Bytes sent = update();
    EXPECT_EQ(area(sent), 96u * 64u);
    EXPECT_EQ(first_colour(sent), step.colour);

    c.max_long_side = step.max_long_side;
    commands_.send(Command::capture(c));
    EXPECT_EQ(text()["w"], 96);
    display->show(step.colour);  // the new capturer's first frame, as its capture thread writes it
  }
}

// A command ends the wait for the canvas as before: a full request, new
// settings that make every tile stale.
TEST_F(StreamTest, CommandsAreServedWhileARequestWaitsForTheCanvas) {
  auto display = std::make_shared<test::ScriptedDisplay>(96, 64);
  launch(settings(), display->opener());
  ASSERT_TRUE(reply().ok());
  greet();
  display->show(0x102030);
  send(test::request(false));
  update();

  send(test::request(true));
  expect_quiet();
  send(test::request(false));
  EXPECT_EQ(area(update()), 96u * 64u);

  send(test::request(true));
  expect_quiet();
  auto c = settings();
  c.jpeg_quality = 9;
  commands_.send(Command::capture(c));
  EXPECT_EQ(text()["jpeg_quality"], 9);
  EXPECT_EQ(area(update()), 96u * 64u);
}

// A frame written just after a step that found nothing waits out the
// frame interval from that step.
TEST_F(StreamTest, AWrittenFrameWaitsForTheFrameInterval) {
  auto display = std::make_shared<test::ScriptedDisplay>(96, 64);
  launch(settings(1), display->opener());
  ASSERT_TRUE(reply().ok());
  greet();
  display->show(0x102030);
  send(test::request(false));
  update();
  const std::size_t grabs = display->grab_count();
  send(test::request(true));
  for (const auto until = Clock::now() + patience; display->grab_count() == grabs && Clock::now() < until;) {
    std::this_thread::sleep_for(100us);
  }
  display->show(0x405060);
  EXPECT_EQ(first_colour(update()), 0x405060u);
  const auto times = display->grab_times();
  ASSERT_GE(times.size(), grabs + 2);
  EXPECT_GE(times[grabs + 1] - times[grabs], timing::scaled(1000ms));
}

TEST_F(StreamTest, NewQualitySendsTheStateAndResendsEveryTile) {
  screen_->changing = false;
  launch();
  ASSERT_TRUE(reply().ok());
  greet();
  send(test::request(false));
  update();

  auto c = settings();
  c.jpeg_quality = 9;
  commands_.send(Command::capture(c));
  const json::Value state = text();
  EXPECT_EQ(state["t"], "capture.state");
  EXPECT_EQ(state["capturing"], true);
  EXPECT_EQ(state["jpeg_quality"], 9);
  EXPECT_EQ(state["w"], 96);
  EXPECT_EQ(state["h"], 64);
  EXPECT_EQ(screen_->opened.size(), 1u);  // the capturer is kept

  send(test::request(true));
  EXPECT_EQ(area(update()), 96u * 64u);
}

TEST_F(StreamTest, NewLongSideWithDesktopSizeResizesTheViewer) {
  screen_->width = 960;
  screen_->height = 640;
  auto c = settings();
  c.max_long_side = 480;
  launch(c);
  ASSERT_EQ(reply().value(), (PictureSize{480, 320}));
  greet(480, 320);
  send(test::set_encodings({0, -223}));
  send(test::request(false));
  EXPECT_EQ(area(update()), 480u * 320u);

  c.max_long_side = 600;
  commands_.send(Command::capture(c));
  json::Value state = text();
  EXPECT_EQ(state["w"], 600);  // the new picture's size at once
  EXPECT_EQ(state["h"], 400);

  send(test::request(true));
  EXPECT_EQ(binary(), (Bytes{0, 0, 0, 1, 0, 0, 0, 0, 0x02, 0x58, 0x01, 0x90, 0xff, 0xff, 0xff, 0x21}));
  state = text();
  EXPECT_EQ(state["w"], 600);
  EXPECT_EQ(state["h"], 400);
  EXPECT_EQ(state["capturing"], true);

  send(test::request(false));
  EXPECT_EQ(area(update()), 600u * 400u);
}

TEST_F(StreamTest, SettingsChangedBeforeStartAreAppliedWhenServingBegins) {
  screen_->width = 960;
  screen_->height = 640;
  auto c = settings();
  c.max_long_side = 480;
  launch(c);
  ASSERT_EQ(reply().value(), (PictureSize{480, 320}));
  c.max_long_side = 600;
  c.jpeg_quality = 9;
  commands_.send(Command::capture(c));
  commands_.send(Command::start());
  EXPECT_EQ(binary(), greeting());
  json::Value state = text();  // as a "capture.set" would answer
  EXPECT_EQ(state["w"], 600);
  EXPECT_EQ(state["h"], 400);
  EXPECT_EQ(state["jpeg_quality"], 9);
  EXPECT_EQ(screen_->opened.size(), 2u);

  // The same settings again change nothing more.
  commands_.send(Command::capture(c));
  state = text();
  EXPECT_EQ(state["w"], 600);
  EXPECT_EQ(screen_->opened.size(), 2u);
}

TEST_F(StreamTest, NewLongSideWithoutDesktopSizeStretchesAndMapsThePointer) {
  screen_->width = 960;
  screen_->height = 640;
  auto c = settings();
  c.max_long_side = 480;
  launch(c);
  ASSERT_TRUE(reply().ok());
  greet(480, 320);
  send(test::request(false));
  update();

  c.max_long_side = 960;
  commands_.send(Command::capture(c));
  EXPECT_EQ(text()["w"], 960);

  send(test::request(false));
  EXPECT_EQ(area(update()), 480u * 320u);  // the viewer keeps its size

  // The viewer's pixel (240, 160) shows the middle of the stretched picture.
  send(test::pointer(0, 240, 160));
  commands_.send(Command::stop());
  EXPECT_EQ(ended(), std::nullopt);
  ASSERT_FALSE(events_->posted.empty());
  EXPECT_EQ(events_->posted.back().type, pf::EventType::MouseMoved);
  EXPECT_EQ(events_->posted.back().point, (pf::Point{480.5, 320.5}));
}

TEST_F(StreamTest, ThreeCaptureFailuresAreSurvivedTheFourthEndsTheStream) {
  for (int failures : {3, 4}) {
    SCOPED_TRACE(failures);
    zov_desktop::test::LogCapture logs("warn");
    screen_ = std::make_shared<FakeScreen>();
    launch();
    ASSERT_TRUE(reply().ok());
    greet();
    {
      std::lock_guard lock(screen_->mutex);
      screen_->grabs_to_fail = failures;
    }
    send(test::request(false));
    json::Value state = text();
    EXPECT_EQ(state["capturing"], false);
    EXPECT_EQ(state["reason"], "stopped");
    for (int i = 0; i < 3; ++i) {
      state = text();
      EXPECT_EQ(state["capturing"], true);
      EXPECT_FALSE(state.contains("reason"));
    }
    if (failures == 3) {
      EXPECT_EQ(area(update()), 96u * 64u);  // the request stayed pending
      commands_.send(Command::stop());
      EXPECT_EQ(ended(), std::nullopt);
    } else {
      EXPECT_EQ(ended(), StreamEnd::CaptureFailed);
    }
    EXPECT_EQ(screen_->opened.size(), 4u);  // the first open and three re-openings
    EXPECT_EQ(logs.count("capture: capture failed: display went away"), std::size_t(failures));
    TearDown();
  }
}

TEST_F(StreamTest, FailedReopeningKeepsTheOldCapturer) {
  zov_desktop::test::LogCapture logs("warn");
  launch();
  ASSERT_TRUE(reply().ok());
  greet();
  {
    std::lock_guard lock(screen_->mutex);
    screen_->open_fails = true;
    screen_->grabs_to_fail = 1;
  }
  auto c = settings();
  c.max_long_side = 640;
  commands_.send(Command::capture(c));
  EXPECT_EQ(text()["w"], 96);
  send(test::request(false));
  EXPECT_EQ(text()["capturing"], false);
  EXPECT_EQ(area(update()), 96u * 64u);
  EXPECT_EQ(logs.count("capture reopen: screen capture is not permitted"), 2u);
}

TEST_F(StreamTest, GrayPicturesAreSentInGray) {
  screen_->red = 255;
  auto c = settings();
  c.color = protocol::Color::Gray;
  launch(c);
  ASSERT_TRUE(reply().ok());
  greet();
  send(test::request(false));
  const auto rects = rfb::encoder::test::parse_update(update());
  ASSERT_EQ(rects.size(), 1u);
  ASSERT_GE(rects[0].data.size(), 4u);
  EXPECT_EQ(rects[0].data[0], 76);  // Raw in the server's format: blue, green, red
  EXPECT_EQ(rects[0].data[1], 76);
  EXPECT_EQ(rects[0].data[2], 76);
}

// The picture is kept from frame to frame and made gray in place: back to
// full colour, an unchanged screen is sent in colour again, not as the
// gray it was left in.
TEST_F(StreamTest, BackFromGrayAnUnchangedScreenIsSentInColour) {
  screen_->red = 255;
  screen_->changing = false;
  screen_->reports_changes = true;
  auto c = settings();
  c.color = protocol::Color::Gray;
  launch(c);
  ASSERT_TRUE(reply().ok());
  greet();
  send(test::request(false));
  auto rects = rfb::encoder::test::parse_update(update());
  ASSERT_FALSE(rects.empty());
  EXPECT_EQ(rects[0].data[2], 76);
  c.color = protocol::Color::Full;
  commands_.send(Command::capture(c));
  EXPECT_EQ(text()["color"], "full");
  send(test::request(true));
  rects = rfb::encoder::test::parse_update(update());
  ASSERT_FALSE(rects.empty());
  ASSERT_GE(rects[0].data.size(), 4u);
  EXPECT_EQ(rects[0].data[0], 0);  // blue, green, red
  EXPECT_EQ(rects[0].data[2], 255);
}

// Every end after the greeting lets go of a held Shift and left button.
TEST_F(StreamTest, HeldKeysAndButtonsAreReleasedOnEveryEnd) {
  enum class How { Stop, ClosedCommands, ProtocolError, ClosedLink };
  for (How how : {How::Stop, How::ClosedCommands, How::ProtocolError, How::ClosedLink}) {
    SCOPED_TRACE(int(how));
    zov_desktop::test::LogCapture logs("warn");
    events_ = std::make_shared<pf::fake::FakeEventServices>();
    launch();
    ASSERT_TRUE(reply().ok());
    greet();
    Bytes input = test::key(0xffe1, true);  // Shift_L
    const Bytes press = test::pointer(1, 10, 10);
    input.insert(input.end(), press.begin(), press.end());
    send(input);

    std::optional<StreamEnd> expected;
    switch (how) {
      case How::Stop: commands_.send(Command::stop()); break;
      case How::ClosedCommands: commands_ = {}; break;
      case How::ProtocolError:
        send({150});
        expected = StreamEnd::ProtocolFailed;
        break;
      case How::ClosedLink:
        out_.close();
        send(test::request(false));
        expected = StreamEnd::LinkClosed;
        break;
    }
    EXPECT_EQ(ended(), expected);
    if (how == How::ProtocolError) {
      EXPECT_TRUE(logs.contains("RFB: unknown client message type 150"));
    }

    const auto& posted = events_->posted;
    const auto down = std::find_if(posted.begin(), posted.end(),
                                   [](const pf::Event& e) { return e.type == pf::EventType::LeftMouseDown; });
    ASSERT_NE(down, posted.end());
    EXPECT_TRUE(std::any_of(down, posted.end(), [](const pf::Event& e) {
      return e.type == pf::EventType::KeyUp && e.key_code == 0x38;
    }));
    EXPECT_EQ(posted.back().type, pf::EventType::LeftMouseUp);
    EXPECT_EQ(posted.back().point, (pf::Point{48.5, 32.5}));  // the picture's centre
    TearDown();
  }
}

TEST_F(StreamTest, AGreetingIntoAClosedLinkEndsWithLinkClosed) {
  launch();
  ASSERT_TRUE(reply().ok());
  out_.close();
  commands_.send(Command::start());
  EXPECT_EQ(ended(), StreamEnd::LinkClosed);
}

TEST(StreamHandle, RunsOnItsOwnNamedThreadAndStopsWhenDropped) {
  auto screen = std::make_shared<FakeScreen>();
  auto events = std::make_shared<pf::fake::FakeEventServices>();
  auto [out_tx, out_rx] = runtime::bounded<link::Outgoing>(link::kOutgoingCapacity);
  auto [end_tx, end_rx] = runtime::unbounded<StreamEnd>();
  auto thread_name = std::make_shared<std::string>();
  System system{[screen, thread_name](std::uint32_t side) {
                  char name[16] = {};
                  pthread_getname_np(pthread_self(), name, sizeof name);
                  *thread_name = name;
                  return screen->opener(screen)(side);
                },
                [events] { return events; }};

  auto started = Stream::start(settings(), std::move(out_tx), std::move(end_tx), std::move(system));
  ASSERT_TRUE(started.ok());
  auto reply = std::move(started.value().reply);
  std::optional<StartReply> answer;
  for (auto until = Clock::now() + patience; !answer && Clock::now() < until; std::this_thread::sleep_for(1ms)) {
    answer = reply.try_receive();
  }
  ASSERT_TRUE(answer && answer->ok());
  EXPECT_EQ(*thread_name, "zov-stream");

  {
    Stream stream = std::move(started.value().stream);
    stream.send(Command::start());
    auto until = Clock::now() + patience;
    while (out_rx.size() == 0 && Clock::now() < until) std::this_thread::sleep_for(1ms);
    EXPECT_EQ(out_rx.size(), 1u);  // the greeting
  }
  // Dropped: the thread stops and lets go of its queue ends, reporting nothing.
  auto until = Clock::now() + patience;
  while (!end_rx.is_closed() && Clock::now() < until) std::this_thread::sleep_for(1ms);
  EXPECT_TRUE(end_rx.is_closed());
  EXPECT_FALSE(end_rx.try_receive().has_value());
  // Sends to an ended thread are dropped silently.
  Stream gone = std::move(started.value().stream);
  gone.send(Command::start());
}

// Input events whose key releases wait until the test opens the gate.
class GatedEvents : public pf::fake::FakeEventServices {
 public:
  void post(const pf::Event& event) override {
    if (event.type == pf::EventType::KeyUp) gate.wait();
    FakeEventServices::post(event);
  }
  std::shared_future<void> gate;
};

TEST(StreamHandle, TheProcessEndWaitsBoundedForTheReleaseOfHeldKeys) {
  auto screen = std::make_shared<FakeScreen>();
  auto events = std::make_shared<GatedEvents>();
  std::promise<void> open;
  events->gate = open.get_future().share();
  auto [out_tx, out_rx] = runtime::bounded<link::Outgoing>(link::kOutgoingCapacity);
  auto [end_tx, end_rx] = runtime::unbounded<StreamEnd>();
  System system{screen->opener(screen), [events] { return events; }};
  auto started = Stream::start(settings(), std::move(out_tx), std::move(end_tx), std::move(system));
  ASSERT_TRUE(started.ok());
  EXPECT_FALSE(Stream::wait_all(std::chrono::milliseconds(0)));
  {
    Stream stream = std::move(started.value().stream);
    stream.send(Command::start());
    stream.send(Command::data(test::handshake()));
    stream.send(Command::data(test::key(0xffe3, true)));  // Control_L held
    // Greeting, security types, result, ServerInit: the handshake has been read.
    for (auto until = Clock::now() + patience; out_rx.size() < 4 && Clock::now() < until;) {
      std::this_thread::sleep_for(1ms);
    }
    ASSERT_EQ(out_rx.size(), 4u);
  }
  // Dropped while Control is down: the thread is releasing it.
  EXPECT_FALSE(Stream::wait_all(std::chrono::milliseconds(200)));
  open.set_value();
  EXPECT_TRUE(Stream::wait_all(std::chrono::duration_cast<std::chrono::milliseconds>(patience)));
  ASSERT_FALSE(events->posted.empty());
  EXPECT_EQ(events->posted.back().type, pf::EventType::KeyUp);
}

}  // namespace
}  // namespace zov_desktop::stream
