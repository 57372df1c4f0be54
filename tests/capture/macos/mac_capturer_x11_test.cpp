// The macOS capturer over the X11 capture framework: one Xvfb display, and
// two side-by-side heads of a nested Xephyr, each grabbed into its own
// rectangle of the combined picture at the layout's scale.

#include "capture/macos/mac_capturer.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include <gtest/gtest.h>

#include "frame/blit.h"
#include "platform/capture/x11/x11_screen_capture.h"
#include "support/x_server.h"
#include "support/xephyr/root_painter.h"
#include "support/xephyr/xephyr.h"

namespace zov_desktop::capture::macos {
namespace {

using namespace std::chrono_literals;

MacCapturer::System on(const std::string& display) {
  return {std::make_shared<platform::capture::x11::X11ScreenCapture>(display),
          [] { return permissions::Missing{}; }};
}

// The picture expected from `desktop` (width x height BGRX points) for the
// layout: each display's part scaled into its rectangle, the rest black.
frame::Frame expected_picture(const Layout& layout, const std::vector<std::uint8_t>& desktop, int width) {
  frame::Frame out = frame::Frame::blank(layout.picture_width(), layout.picture_height());
  for (std::size_t i = 3; i < out.pixels.size(); i += 4) out.pixels[i] = 255;
  for (const Layout::Entry& e : layout.entries()) {
    const auto x = static_cast<std::size_t>(e.desktop.x - layout.origin_x());
    const auto y = static_cast<std::size_t>(e.desktop.y - layout.origin_y());
    frame::blit_scaled(desktop.data() + (y * width + x) * 4, static_cast<std::uint32_t>(e.desktop.w),
                       static_cast<std::uint32_t>(e.desktop.h), std::size_t(width) * 4, out, e.picture.x,
                       e.picture.y, static_cast<std::uint32_t>(e.picture.w),
                       static_cast<std::uint32_t>(e.picture.h));
  }
  return out;
}

// Equal outside a square of `radius` picture pixels around (px, py), where
// the cursor is drawn.
bool matches_away_from(const frame::Frame& got, const frame::Frame& want, int px, int py, int radius) {
  if (got.width != want.width || got.height != want.height) return false;
  for (std::uint32_t y = 0; y < got.height; ++y) {
    for (std::uint32_t x = 0; x < got.width; ++x) {
      if (std::abs(int(x) - px) < radius && std::abs(int(y) - py) < radius) continue;
      const std::size_t i = (std::size_t{y} * got.width + x) * 4;
      for (int k = 0; k < 4; ++k) {
        if (got.pixels[i + k] != want.pixels[i + k]) return false;
      }
    }
  }
  return true;
}

// Grabs until the picture matches away from the pointer, for up to 20
// seconds.
bool eventually_matches(Capturer& capturer, const frame::Frame& want, test::RootPainter& painter,
                        int radius) {
  const auto end = std::chrono::steady_clock::now() + 20s;
  while (std::chrono::steady_clock::now() < end) {
    const auto grabbed = capturer.grab();
    const auto [x, y] = painter.pointer();
    const double scale = capturer.layout().scale();
    if (grabbed && matches_away_from(grabbed.value(), want, int(x * scale), int(y * scale), radius)) {
      return true;
    }
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

TEST(MacCapturerX11Test, OneDisplayIsGrabbedAtTheLayoutsScale) {
  test::XServer server(test::XServer::Options{1280, 720, 24, {}});
  test::RootPainter painter(server.display());
  const auto pattern = test::test_pattern(1280, 720, 3);
  painter.put(0, 0, 1280, 720, pattern);
  painter.warp_pointer(1270, 710);

  auto opened = MacCapturer::open(640, on(server.display()));
  ASSERT_TRUE(opened) << opened.error().display();
  Capturer& capturer = *opened.value();
  ASSERT_EQ(capturer.layout().picture_width(), 640u);
  ASSERT_EQ(capturer.layout().picture_height(), 360u);
  EXPECT_TRUE(eventually_matches(capturer, expected_picture(capturer.layout(), pattern, 1280), painter, 24));
}

TEST(MacCapturerX11Test, TwoHeadsGiveTwoStreamsAndOneCombinedPicture) {
  test::XServer parent(test::XServer::Options{1600, 800, 24, {}});
  test::Xephyr nested(parent.display(), test::Xephyr::Options{});  // 640x480 and 800x600
  test::RootPainter painter(nested.display());
  ASSERT_EQ(painter.width(), 1440);
  ASSERT_EQ(painter.height(), 600);
  const auto pattern = test::test_pattern(1440, 600, 5);
  painter.put(0, 0, 1440, 600, pattern);

  platform::capture::x11::X11ScreenCapture framework(nested.display());
  const auto content = framework.shareable_content(false, false);
  ASSERT_TRUE(content);
  ASSERT_EQ(content.value().displays.size(), 2u);
  EXPECT_EQ(content.value().displays[0].frame, (platform::capture::Rect{0, 0, 640, 480}));
  EXPECT_EQ(content.value().displays[1].frame, (platform::capture::Rect{640, 0, 800, 600}));

  // At scale 1 every head is copied as it is; under the smaller head the
  // picture stays black.
  auto full = MacCapturer::open(1920, on(nested.display()));
  ASSERT_TRUE(full) << full.error().display();
  const Layout& layout = full.value()->layout();
  ASSERT_EQ(layout.picture_width(), 1440u);
  ASSERT_EQ(layout.picture_height(), 600u);
  ASSERT_EQ(layout.entries().size(), 2u);
  EXPECT_EQ(layout.entries()[1].picture, (PictureRect{640, 0, 800, 600}));
  EXPECT_TRUE(eventually_matches(*full.value(), expected_picture(layout, pattern, 1440), painter, 40));
  const frame::Frame f = full.value()->grab().value();
  const std::uint8_t* under = f.pixels.data() + (std::size_t{550} * 1440 + 100) * 4;
  EXPECT_EQ(std::vector<std::uint8_t>(under, under + 4), (std::vector<std::uint8_t>{0, 0, 0, 255}));

  // A second capturer at half the size while the first still runs, as a
  // changed "max_long_side" reopens it.
  auto half = MacCapturer::open(720, on(nested.display()));
  ASSERT_TRUE(half) << half.error().display();
  const Layout& small = half.value()->layout();
  ASSERT_EQ(small.picture_width(), 720u);
  ASSERT_EQ(small.picture_height(), 300u);
  EXPECT_EQ(small.entries()[0].picture, (PictureRect{0, 0, 320, 240}));
  EXPECT_EQ(small.entries()[1].picture, (PictureRect{320, 0, 400, 300}));
  full = CaptureError(CaptureError::NoDisplay);  // drops the first capturer
  EXPECT_TRUE(eventually_matches(*half.value(), expected_picture(small, pattern, 1440), painter, 20));
}

TEST(MacCapturerX11Test, ASixteenBitScreenFailsTheOpenAtStart) {
  test::XServer server(test::XServer::Options{640, 480, 16, {}});
  const auto opened = MacCapturer::open(1280, on(server.display()));
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display().rfind("capture failed: start: unsupported visual: depth 16", 0), 0u)
      << opened.error().display();
}

}  // namespace
}  // namespace zov_desktop::capture::macos
