// The picture a viewer sees follows the desktop on a private X server: the
// cursor where the pointer is, every head, and a screen that changes size.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "frame/blit.h"
#include "stream/live_viewer.h"
#include "support/x_server.h"
#include "support/xephyr/root_painter.h"
#include "support/xephyr/xephyr.h"

#include <X11/Xlib.h>  // last: Xlib's macros clash with other headers

namespace zov_desktop::stream {
namespace {

using namespace std::chrono_literals;

protocol::Capture full_size(std::uint32_t fps = 30) {
  protocol::Capture c;
  c.max_long_side = 1920;  // the picture at the screen's own size
  c.max_fps = fps;
  return c;
}

namespace zt = zov_desktop::test;

// Whether the framebuffer shows `screen` (BGRX, the framebuffer's size)
// outside a square of twice `radius` pixels around (px, py), where the
// cursor is drawn; and, when `cursor` is asked for, something drawn there.
bool shows(const frame::Frame& seen, const std::vector<std::uint8_t>& screen, int width, int height, int px, int py,
           bool cursor = false, int radius = 40) {
  if (int(seen.width) != width || int(seen.height) != height) return false;
  bool drawn = false;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const std::size_t i = (std::size_t(y) * width + x) * 4;
      if (seen.pixels[i] == screen[i] && seen.pixels[i + 1] == screen[i + 1] && seen.pixels[i + 2] == screen[i + 2]) {
        continue;
      }
      if (std::abs(x - px) >= radius || std::abs(y - py) >= radius) return false;
      drawn = true;
    }
  }
  return drawn || !cursor;
}

// A client window that takes the pointer's motion and never paints again
// after it is mapped: none of the motion over it reaches the root.
struct StillWindow {
  StillWindow(const std::string& name, int x, int y, int w, int h) : display(XOpenDisplay(name.c_str())) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PointerMotionMask;
    attributes.background_pixel = 0x305070;
    XMapWindow(display, XCreateWindow(display, DefaultRootWindow(display), x, y, unsigned(w), unsigned(h), 0,
                                      CopyFromParent, InputOutput, CopyFromParent, CWEventMask | CWBackPixel,
                                      &attributes));
    XSync(display, False);
  }
  ~StillWindow() { XCloseDisplay(display); }
  ::Display* display;
};

// Moved by the viewer (the stream's own injection) and by a program on the
// desktop (a warp, of which the server tells no other client), the pointer
// over a still window that takes motion is drawn where it went.
TEST(DesktopFollowTest, TheCursorIsDrawnWhereThePointerWentOverAStillWindow) {
  zt::XServer server(zt::XServer::Options{640, 480, 24, {}});
  zt::RootPainter painter(server.display());
  painter.put(0, 0, 640, 480, zt::test_pattern(640, 480));
  StillWindow window(server.display(), 50, 50, 540, 380);
  const std::vector<std::uint8_t> screen = painter.screen();

  test::LiveViewer viewer(server.display(), full_size(), {0});
  struct Move {
    int x, y;
    bool viewer;
  };
  for (const Move& m : {Move{100, 100, true}, Move{500, 300, false}, Move{200, 400, true}, Move{420, 120, false},
                        Move{300, 250, true}, Move{150, 350, false}}) {
    SCOPED_TRACE(testing::Message() << (m.viewer ? "the viewer" : "a warp") << " to " << m.x << "," << m.y);
    if (m.viewer) {
      viewer.send(test::pointer(0, std::uint16_t(m.x), std::uint16_t(m.y)));
    } else {
      painter.warp_pointer(m.x, m.y);
    }
    EXPECT_TRUE(viewer.until([&](const frame::Frame& f) { return shows(f, screen, 640, 480, m.x, m.y, true); }, 10s));
  }
}

// The viewer's picture equals the screen, away from the pointer, within
// `patience`.
bool shows_screen(test::LiveViewer& viewer, zt::RootPainter& painter, std::chrono::seconds patience) {
  const std::vector<std::uint8_t> screen = painter.screen();
  const auto [px, py] = painter.pointer();
  return viewer.until(
      [&](const frame::Frame& f) { return shows(f, screen, painter.width(), painter.height(), px, py); }, patience);
}

// The screen stretched to the 1280 x 1024 framebuffer of a viewer that
// cannot be told a new size, away from the pointer.
bool shows_stretched(test::LiveViewer& viewer, zt::RootPainter& painter, std::chrono::seconds patience) {
  const std::vector<std::uint8_t> screen = painter.screen();
  frame::Frame stretched = frame::Frame::blank(1280, 1024);
  frame::blit_scaled(screen.data(), std::uint32_t(painter.width()), std::uint32_t(painter.height()),
                     std::size_t(painter.width()) * 4, stretched, 0, 0, 1280, 1024);
  const auto [px, py] = painter.pointer();
  const int x = px * 1280 / painter.width(), y = py * 1024 / painter.height();
  return viewer.until([&](const frame::Frame& f) { return shows(f, stretched.pixels, 1280, 1024, x, y, false, 80); },
                      patience);
}

// Grown and shrunk while viewers watch, the screen is captured anew each
// time: a viewer that takes DesktopSize is told its new size and then sees
// all of it; one that does not sees it stretched to the size it has.
TEST(DesktopFollowTest, AScreenThatChangesSizeIsFollowed) {
  zt::XServer parent(zt::XServer::Options{1920, 1200, 24, {}});
  zt::Xephyr nested(parent.display(), zt::Xephyr::Options{{{1280, 1024}}, false, {"-resizeable"}});
  zt::RootPainter painter(nested.display());
  painter.put(0, 0, 1280, 1024, zt::test_pattern(1280, 1024));
  test::LiveViewer viewer(nested.display(), full_size(), {0, -223});  // Raw, DesktopSize
  test::LiveViewer fixed(nested.display(), full_size(), {0});
  ASSERT_TRUE(shows_screen(viewer, painter, 20s));
  ASSERT_TRUE(shows_screen(fixed, painter, 20s));

  std::uint32_t seed = 1;
  for (const auto& [w, h] : {std::pair{1600, 1200}, {800, 600}, {1024, 768}}) {
    SCOPED_TRACE(testing::Message() << "at " << w << "x" << h);
    const std::size_t resizes = viewer.resizes();
    const auto changed = std::chrono::steady_clock::now();
    painter.resize(w, h);
    painter.put(0, 0, w, h, zt::test_pattern(w, h, seed++));
    EXPECT_TRUE(shows_screen(viewer, painter, 20s));
    EXPECT_EQ(viewer.resizes(), resizes + 1);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
    std::printf("%dx%d shown after %.2f s\n", w, h, seconds);
    EXPECT_TRUE(shows_stretched(fixed, painter, 20s));
    EXPECT_EQ(fixed.resizes(), 0u);
  }
  // Each change: capture stopped, then running again, then the new size.
  const auto& states = viewer.states();
  ASSERT_FALSE(states.empty());
  EXPECT_EQ(states.back()["w"], 1024);
  EXPECT_EQ(states.back()["h"], 768);
  EXPECT_EQ(states.back()["capturing"], true);
  std::size_t stops = 0;
  for (const json::Value& state : states) stops += state["capturing"] == false && state["reason"] == "stopped";
  EXPECT_EQ(stops, 3u);
}

// Two X screens joined by Xinerama, whose root reports damage on the first
// only: a change on the second reaches the viewer all the same.
TEST(DesktopFollowTest, ChangesOnEveryHeadReachTheViewer) {
  zt::XServer parent(zt::XServer::Options{1600, 800, 24, {}});
  zt::Xephyr nested(parent.display(), zt::Xephyr::Options{{{640, 480}, {640, 480}}, true, {}});
  zt::RootPainter painter(nested.display());
  ASSERT_EQ(painter.width(), 1280);
  painter.put(0, 0, 1280, 480, zt::test_pattern(1280, 480));
  test::LiveViewer viewer(nested.display(), full_size(), {0});
  ASSERT_TRUE(shows_screen(viewer, painter, 20s));

  for (const auto& [x, head] : {std::pair{900, "second"}, {100, "first"}, {1100, "second"}}) {
    SCOPED_TRACE(testing::Message() << "on the " << head << " head");
    painter.fill(x, 200, 120, 90, 0x20A040 + std::uint32_t(x));
    const auto changed = std::chrono::steady_clock::now();
    EXPECT_TRUE(shows_screen(viewer, painter, 10s));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - changed).count();
    std::printf("a change on the %s head shown after %.2f s\n", head, seconds);
  }
}

}  // namespace
}  // namespace zov_desktop::stream
