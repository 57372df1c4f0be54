// The streaming thread on a private X server with the real capturer and
// XTest injection.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "capture/macos/mac_capturer.h"
#include "platform/capture/x11/x11_screen_capture.h"
#include "platform/input/x11/xtest_events.h"
#include "rfb/encoder/update_parser.h"
#include "stream/output.h"
#include "stream/run.h"
#include "stream/viewer.h"
#include "support/x_server.h"

#include <X11/XKBlib.h>  // last: Xlib's macros clash with other headers
#include <X11/Xlib.h>

namespace zov_desktop::stream {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using test::Bytes;

// The X server reports buttons and modifiers in one mask, so a single query can be tested against
// both Button1Mask and ShiftMask.
struct Pointer {
  int x = 0, y = 0;
  unsigned mask = 0;
};

Pointer query_pointer(Display* display) {
  Window root = 0, child = 0;
  int wx = 0, wy = 0;
  Pointer p;
  XQueryPointer(display, DefaultRootWindow(display), &root, &child, &p.x, &p.y, &wx, &wy, &p.mask);
  return p;
}

// Flattens the whole keyboard mapping, per keysyms for each keycode, so that comparing two vectors
// shows a rebinding of any keycode. With keycodes 8 to 255 and 7 keysyms each, that is 248 * 7 =
// 1736 entries. The list is copied before XFree releases Xlib's array.
std::vector<KeySym> keymap(Display* display) {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display, &min, &max);
  KeySym* map = XGetKeyboardMapping(display, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> out(map, map + (max - min + 1) * per);
  XFree(map);
  return out;
}

// Reads the locked modifiers alone: a tapped Caps Lock stays in them after its release, while a
// Shift that is merely held does not appear.
unsigned locked_mods(Display* display) {
  XkbStateRec state{};
  XkbGetState(display, XkbUseCoreKbd, &state);
  return state.locked_mods;
}

// XQueryKeymap fills 32 bytes with one bit for each of 256 keycodes, so any nonzero byte means
// that some key is still down.
bool any_key_down(Display* display) {
  char bits[32] = {};
  XQueryKeymap(display, bits);
  for (char b : bits) {
    if (b != 0) return true;
  }
  return false;
}

// The stream's last step leaves the desktop's keyboard as it found it: keys
// and buttons released, spare keycodes unbound, Caps Lock as it was.
TEST(StreamX11Test, ServesTheScreenThenLeavesPointerAndKeyboardAsFound) {
  zov_desktop::test::XServer server(zov_desktop::test::XServer::Options{1280, 720, 24, {}});
  const std::string display_name = server.display();
  System system{[display_name](std::uint32_t side) -> capture::Expected<std::unique_ptr<capture::Capturer>> {
                  capture::macos::MacCapturer::System on{
                      std::make_shared<platform::capture::x11::X11ScreenCapture>(display_name),
                      [] { return permissions::Missing{}; }};
                  auto opened = capture::macos::MacCapturer::open(side, on);
                  if (!opened) return opened.error();
                  return std::unique_ptr<capture::Capturer>(std::move(opened).value());
                },
                [display_name] { return platform::input::x11::open_events(display_name.c_str()); }};

  auto [out_tx, out] = runtime::bounded<link::Outgoing>(link::kOutgoingCapacity);
  auto [end_tx, ends] = runtime::unbounded<StreamEnd>();
  auto [reply_tx, reply] = runtime::oneshot<StartReply>();
  auto [commands, cmd_rx] = command_queue();
  protocol::Capture settings;
  settings.max_long_side = 640;
  // The thread takes its ends of the channels by move; the test keeps commands to drive the
  // stream, and out, ends and reply to watch it.
  std::thread thread(run, settings, std::move(cmd_rx), std::move(out_tx), std::move(end_tx), std::move(reply_tx),
                     std::move(system));

  // Polls for up to 30 seconds. On a timeout it records a failure and returns empty bytes, so
  // callers go on instead of hanging.
  const auto receive = [&out = out]() -> Bytes {
    for (auto until = Clock::now() + 30s; Clock::now() < until; std::this_thread::sleep_for(1ms)) {
      if (auto item = out.try_receive()) return std::get<link::Outgoing::Binary>(item->value).bytes;
    }
    ADD_FAILURE() << "nothing sent";
    return {};
  };

  std::optional<StartReply> answer;
  for (auto until = Clock::now() + 30s; !answer && Clock::now() < until; std::this_thread::sleep_for(1ms)) {
    answer = reply.try_receive();
  }
  ASSERT_TRUE(answer && answer->ok());
  // The longer side, 1280, is brought down to 640, so both sides are halved and 720 becomes 360.
  EXPECT_EQ(answer->value(), (PictureSize{640, 360}));

  commands.send(Command::start());
  receive();  // greeting
  Display* display = XOpenDisplay(display_name.c_str());
  ASSERT_NE(display, nullptr);
  // Taken before any viewer input is sent, as the reference for the comparisons after the keys and
  // after the stop.
  const auto keymap_before = keymap(display);
  Bytes viewer = test::handshake();
  // The button, F13 and Shift go down here and are not released by any later message, so their
  // release at the end must come from the stream itself. The whole batch follows the handshake in
  // one Data command.
  for (const Bytes& part : {test::request(false), test::pointer(0, 100, 50), test::pointer(1, 100, 50),
                            test::key(0xffe5, true), test::key(0xffe5, false),  // Caps Lock tapped
                            test::key(0xce0, true), test::key(0xce0, false),    // alef, on a spare keycode
                            test::key(0xffca, true), test::key(0xffe1, true)}) {  // F13 and Shift held
    viewer.insert(viewer.end(), part.begin(), part.end());
  }
  commands.send(Command::data(viewer));
  for (int i = 0; i < 3; ++i) receive();  // security, result, ServerInit
  Bytes update;
  for (;;) {
    const Bytes piece = receive();
    update.insert(update.end(), piece.begin(), piece.end());
    // A piece shorter than max_binary_message ends the update. The empty result of a timed-out
    // receive ends the loop too.
    if (piece.size() != max_binary_message || piece.empty()) break;
  }
  std::uint64_t area = 0;
  // The request was not incremental and covered the whole picture, so the rectangles must add up
  // to 640 * 360 = 230400 pixels.
  for (const auto& r : rfb::encoder::test::parse_update(update)) area += std::uint64_t{r.w} * r.h;
  EXPECT_EQ(area, 640u * 360u);

  Pointer p;
  for (auto until = Clock::now() + 30s; Clock::now() < until; std::this_thread::sleep_for(10ms)) {
    p = query_pointer(display);
    if (p.mask & Button1Mask) break;
  }
  // Each picture pixel covers two screen pixels per axis: 100 * 2 + 1 = 201 and 50 * 2 + 1 = 101.
  EXPECT_EQ(p.x, 201);  // the centre of picture pixel (100, 50) at scale 1/2
  EXPECT_EQ(p.y, 101);
  EXPECT_TRUE(p.mask & Button1Mask);
  // Shift is the last event of the batch, so waiting for it lets Caps Lock and alef land before
  // the checks below, which do not poll.
  for (auto until = Clock::now() + 30s; Clock::now() < until && !(p.mask & ShiftMask);
       std::this_thread::sleep_for(10ms)) {
    p = query_pointer(display);
  }
  EXPECT_TRUE(p.mask & ShiftMask);
  EXPECT_TRUE(locked_mods(display) & LockMask);
  EXPECT_NE(keymap(display), keymap_before);

  commands.send(Command::stop());
  thread.join();
  // A stream that ends by the stop command reports no StreamEnd.
  EXPECT_FALSE(ends.try_receive().has_value());
  XSync(display, False);
  p = query_pointer(display);
  // The centre pixel is (320, 180), which maps to 320 * 2 + 1 = 641 and 180 * 2 + 1 = 361.
  EXPECT_EQ(p.x, 641);  // released at the picture's centre
  EXPECT_EQ(p.y, 361);
  EXPECT_FALSE(p.mask & Button1Mask);
  EXPECT_FALSE(any_key_down(display));
  EXPECT_EQ(locked_mods(display) & LockMask, 0u);
  EXPECT_EQ(keymap(display), keymap_before);
  XCloseDisplay(display);
}

}  // namespace
}  // namespace zov_desktop::stream
