// The real agent's picture, through the relay to a libvncclient viewer
// taking Raw, compared pixel by pixel with what the X server shows, openbox
// managing the windows: after the screen changes size, and on both heads of
// a two-head server.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "frame/blit.h"
#include "support/xephyr/root_painter.h"
#include "whole_session.h"

namespace zov_desktop::app::test {
namespace {

using namespace std::chrono_literals;
using zov_desktop::test::desktop::AgentSession;
using zov_desktop::test::desktop::Picture;
using zov_desktop::test::desktop::Rect;
using zov_desktop::test::desktop::wait_until;

// The whole screen, at its own size up to 1920 pixels, 30 frames a second.
constexpr const char* kFullSize = R"({"color":"full","jpeg_quality":9,"max_fps":30,"max_long_side":1920})";

// The screen as a picture of `width` x `height` pixels shows it: scaled as
// the agent scales it.
Picture scaled(const Picture& screen, int width, int height) {
  if (width == screen.area.width && height == screen.area.height) return screen;
  std::vector<std::uint8_t> bgra;
  bgra.reserve(screen.pixels.size() * 4);
  for (const auto& c : screen.pixels) bgra.insert(bgra.end(), {std::uint8_t(c.b), std::uint8_t(c.g), std::uint8_t(c.r), 255});
  frame::Frame out = frame::Frame::blank(std::uint32_t(width), std::uint32_t(height));
  frame::blit_scaled(bgra.data(), std::uint32_t(screen.area.width), std::uint32_t(screen.area.height),
                     std::size_t(screen.area.width) * 4, out, 0, 0, std::uint32_t(width), std::uint32_t(height));
  Picture p{Rect{0, 0, width, height}, {}};
  for (std::size_t i = 0; i < out.pixels.size(); i += 4) {
    p.pixels.push_back({out.pixels[i + 2], out.pixels[i + 1], out.pixels[i]});
  }
  return p;
}

// Where the viewer's picture differs from the screen.
struct Mismatch {
  Rect seen, screen;  // the sizes compared
  int pixels = 0;
  Rect box;  // around the differing pixels, in the picture
};

std::ostream& operator<<(std::ostream& out, const Mismatch& m) {
  return out << "picture " << m.seen << ", screen " << m.screen << ", " << m.pixels << " pixels differ in " << m.box;
}

// Waits until the viewer's picture shows the screen (at its own size, or
// scaled to the picture's when `scales`) except within 40 pixels of the
// pointer at (px, py) on the screen, where the cursor is drawn. The seconds
// it took, or -1.
double until_shown(AgentSession& s, int px, int py, Mismatch& m, bool scales = false) {
  const auto start = std::chrono::steady_clock::now();
  const bool shown = wait_until(
      [&] {
        const Picture screen = s.desktop().grab(Rect{0, 0, s.desktop().width(), s.desktop().height()});
        const Picture seen = s.viewer_picture();
        m = Mismatch{seen.area, screen.area, 0, {}};
        if (!scales && (seen.area.width != screen.area.width || seen.area.height != screen.area.height)) return false;
        const Picture wanted = scaled(screen, seen.area.width, seen.area.height);
        const int x = px * seen.area.width / screen.area.width, y = py * seen.area.height / screen.area.height;
        int x0 = seen.area.width, y0 = seen.area.height, x1 = -1, y1 = -1;
        for (int j = 0; j < seen.area.height; ++j) {
          for (int i = 0; i < seen.area.width; ++i) {
            if (seen.at(i, j).near(wanted.at(i, j), 0)) continue;
            ++m.pixels;
            x0 = std::min(x0, i), y0 = std::min(y0, j), x1 = std::max(x1, i), y1 = std::max(y1, j);
          }
        }
        if (m.pixels == 0) return true;
        m.box = Rect{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
        return x0 > x - 40 && y0 > y - 40 && x1 < x + 40 && y1 < y + 40;
      },
      20s, 50ms);
  return shown ? std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() : -1;
}

class WholeSessionPicture : public WholeSession {
 protected:
  AgentSession& start(zov_desktop::test::desktop::SessionOptions options) {
    options.capture = kFullSize;
    session_ = std::make_unique<AgentSession>(options);
    session_->bring_into_session();
    return *session_;
  }
};

// Grown and shrunk during the session, the screen is shown at its new size
// (the viewer told through DesktopSize); the main window stays where the
// window manager has it, and the banner too unless the screen no longer
// holds it: then it comes back onto the screen, Stop with it.
TEST_F(WholeSessionPicture, FollowsAScreenThatChangesSize) {
  auto options = session_options();
  options.viewer_encodings = "raw desktopsize";
  options.screen_width = 1920;
  options.screen_height = 1200;
  options.nested = {{1280, 1024}};
  options.nested_args = {"-resizeable"};
  AgentSession& s = start(options);
  zov_desktop::test::RootPainter painter(s.desktop().display());
  s.desktop().xdotool({"mousemove", "5", "5"});
  Mismatch m;
  ASSERT_GE(until_shown(s, 5, 5, m), 0) << m;
  for (const auto& [w, h] : {std::pair{1600, 1200}, {800, 600}, {1024, 768}}) {
    SCOPED_TRACE(testing::Message() << "at " << w << "x" << h);
    const auto banner = s.banner_geometry();
    const auto main = s.desktop().geometry(s.main_window());
    painter.resize(w, h);
    const double took = until_shown(s, 5, 5, m);
    std::printf("%dx%d shown after %.2f s\n", w, h, took);
    EXPECT_GE(took, 0) << m;
    ASSERT_TRUE(banner);
    const bool held = banner->x + banner->width <= w && banner->y + banner->height <= h;
    if (held) {
      EXPECT_EQ(s.banner_geometry(), banner);
    } else {
      EXPECT_TRUE(wait_until(
          [&] {
            const auto now = s.banner_geometry();
            return now && now->width == banner->width && now->y == banner->y && now->x >= 0 &&
                   now->x + now->width <= w;
          },
          10s))
          << "the banner stays off the screen";
    }
    EXPECT_EQ(s.desktop().geometry(s.main_window()), main);
  }
}

// Two X screens joined by Xinerama, whose root reports damage on the first
// only: a window moved onto the second shows there.
TEST_F(WholeSessionPicture, ShowsAWindowOnTheSecondHead) {
  auto options = session_options();
  options.viewer_encodings = "raw";
  options.screen_width = 2600;
  options.screen_height = 900;
  options.nested = {{1280, 800}, {1280, 800}};
  AgentSession& s = start(options);
  s.desktop().xdotool({"mousemove", "5", "5"});
  Mismatch m;
  ASSERT_GE(until_shown(s, 5, 5, m, true), 0) << m;
  s.desktop().xdotool({"search", "--name", "zov-recorder", "windowmove", "--sync", "1700", "100", "windowsize",
                       "--sync", "500", "400"});
  const double took = until_shown(s, 5, 5, m, true);
  std::printf("the window on the second head shown after %.2f s\n", took);
  EXPECT_GE(took, 0) << m;
}

}  // namespace
}  // namespace zov_desktop::app::test
