// The grabber against a private Xvfb: narrow rectangles, read through the
// shared-memory scratch area band by band, land in the picture exactly as
// the server shows them, and nothing around them changes.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/x_server.h"
#include "support/xephyr/root_painter.h"

// Last: it brings Xlib, whose macros clash with other headers.
#include "platform/capture/x11/grabber.h"

#include <X11/Xutil.h>

namespace zov_desktop::platform::capture::x11 {
namespace {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 720;

// What the server shows on its whole root, as BGRX rows without padding.
std::vector<std::uint8_t> screen_pixels(::Display* display) {
  XImage* image = XGetImage(display, DefaultRootWindow(display), 0, 0, kScreenWidth, kScreenHeight,
                            AllPlanes, ZPixmap);
  std::vector<std::uint8_t> pixels(std::size_t{kScreenWidth} * kScreenHeight * 4);
  if (!image) return {};
  for (int y = 0; y < kScreenHeight; ++y) {
    std::memcpy(pixels.data() + std::size_t(y) * kScreenWidth * 4,
                image->data + std::size_t(y) * image->bytes_per_line, std::size_t{kScreenWidth} * 4);
  }
  XDestroyImage(image);
  return pixels;
}

struct NarrowCase {
  const char* name;
  MonitorRect area;
  PixelRect rect;      // in the monitor's picture; clipped by the grabber
  bool readable;       // false: part of it lies off the screen
  unsigned min_bands;  // reads through the scratch it takes at least
};

// The scratch holds 512 KB: 204 rows of 640 pixels, 145 of 900.
const NarrowCase kNarrowCases[] = {
    {"a tile", {0, 0, 1280, 720}, {600, 300, 664, 364}, true, 1},
    {"the photo area", {0, 0, 1280, 720}, {100, 200, 740, 560}, true, 2},
    {"taller than the scratch holds", {0, 0, 1280, 720}, {7, 3, 907, 713}, true, 5},
    {"just narrower than whole rows", {0, 0, 1280, 720}, {0, 0, 959, 720}, true, 6},
    {"one column", {0, 0, 1280, 720}, {1279, 0, 1280, 720}, true, 1},
    {"at the bottom and right edges", {0, 0, 1280, 720}, {581, 221, 1280, 720}, true, 3},
    {"past the edges", {0, 0, 1280, 720}, {1000, 100, 1500, 900}, true, 2},
    {"at the edges of a monitor off the origin", {200, 100, 1000, 600}, {400, 150, 1000, 600}, true, 3},
    {"bands running off the screen", {0, 400, 800, 600}, {100, 0, 600, 600}, false, 3},
};

struct GrabberOnXvfb : ::testing::Test {
  test::XServer server{test::XServer::Options{kScreenWidth, kScreenHeight, 24, {}}};
  test::RootPainter painter{server.display()};
  std::string error;
  std::unique_ptr<Connection> connection = Connection::open(server.display(), error);
};

TEST_F(GrabberOnXvfb, NarrowRectanglesArriveAsTheScreenShowsThemAndNothingElseChanges) {
  ASSERT_TRUE(connection) << error;
  const auto before = test::test_pattern(kScreenWidth, kScreenHeight, 1);
  const auto after = test::test_pattern(kScreenWidth, kScreenHeight, 2);
  for (const NarrowCase& c : kNarrowCases) {
    SCOPED_TRACE(c.name);
    auto grabber = Grabber::create(*connection, c.area, error);
    ASSERT_TRUE(grabber) << error;
    ASSERT_TRUE(grabber->shared_memory());
    const auto w = std::min<std::uint32_t>(c.rect.x1, c.area.width) - c.rect.x0;
    const auto h = std::min<std::uint32_t>(c.rect.y1, c.area.height) - c.rect.y0;
    ASSERT_LT(std::uint64_t{w} * 4, std::uint64_t(c.area.width) * 3) << "not narrow";
    const std::size_t band_rows = Grabber::kScratchBytes / (std::size_t{w} * 4);
    ASSERT_GE((h + band_rows - 1) / band_rows, c.min_bands);

    if (!c.readable) {
      EXPECT_FALSE(grabber->grab_rect(c.rect));
      continue;
    }
    painter.put(0, 0, kScreenWidth, kScreenHeight, before);
    const auto shown_before = screen_pixels(connection->get());
    ASSERT_TRUE(grabber->grab_rows(0, static_cast<std::uint32_t>(c.area.height)));
    painter.put(0, 0, kScreenWidth, kScreenHeight, after);
    const auto shown_after = screen_pixels(connection->get());
    ASSERT_TRUE(grabber->grab_rect(c.rect));

    int wrong = 0;
    for (std::uint32_t y = 0; y < std::uint32_t(c.area.height); ++y) {
      for (std::uint32_t x = 0; x < std::uint32_t(c.area.width); ++x) {
        const bool inside = x >= c.rect.x0 && x < c.rect.x0 + w && y >= c.rect.y0 && y < c.rect.y0 + h;
        const std::size_t on_screen = (std::size_t(c.area.y) + y) * kScreenWidth + std::size_t(c.area.x) + x;
        const std::uint8_t* want = (inside ? shown_after : shown_before).data() + on_screen * 4;
        const std::uint8_t* got = grabber->pixels() + y * grabber->stride() + std::size_t{x} * 4;
        if (got[0] != want[0] || got[1] != want[1] || got[2] != want[2]) {
          if (++wrong <= 3) ADD_FAILURE() << "pixel " << x << "," << y << (inside ? " inside" : " outside");
        }
      }
    }
    EXPECT_EQ(wrong, 0);
  }
}

}  // namespace
}  // namespace zov_desktop::platform::capture::x11
