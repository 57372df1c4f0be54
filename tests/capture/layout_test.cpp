/*
 * Checks how Layout::create fits a set of desktop rectangles into one scaled picture, and how
 * to_desktop maps a picture pixel back to a desktop point. The table-driven cases cover the
 * forward direction, one picture rectangle per display. The plain tests cover inputs that give no
 * layout, the size cap, and the clamping and snapping of points on the way back.
 */
#include "capture/layout.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zov_desktop::capture {
namespace {

// Entries in pictures follow the order of displays. The name becomes part of the test's name, so
// it must be unique and hold only characters gtest accepts there.
struct LayoutCase {
  const char* name;
  std::vector<DesktopRect> displays;
  std::uint32_t max_long_side;
  std::uint32_t width, height;
  std::vector<PictureRect> pictures;
};

// gtest finds this by argument-dependent lookup, so it has to stay in LayoutCase's namespace.
void PrintTo(const LayoutCase& c, std::ostream* out) { *out << c.name; }

class LayoutExamples : public testing::TestWithParam<LayoutCase> {};

TEST_P(LayoutExamples, PictureAndRectangles) {
  const LayoutCase& c = GetParam();
  const auto layout = Layout::create(c.displays, c.max_long_side);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->picture_width(), c.width);
  EXPECT_EQ(layout->picture_height(), c.height);
  // Fatal on a mismatch, since the loop below indexes entries by the expected count.
  ASSERT_EQ(layout->entries().size(), c.pictures.size());
  for (std::size_t i = 0; i < c.pictures.size(); ++i) {
    EXPECT_EQ(layout->entries()[i].picture, c.pictures[i]) << "display " << i;
  }
}

// NegativeOrigin: the bounds run from (-1920, -180) to (1440, 900), so the scale is 1280 / 3360
// and the first display starts at (731, 69). It is 342 high, though 900 scales to 342.86, because
// the picture ends at row 411.
INSTANTIATE_TEST_SUITE_P(
    Layout, LayoutExamples,
    testing::Values(
        LayoutCase{"HalfScale", {{0, 0, 2560, 1440}}, 1280, 1280, 720, {{0, 0, 1280, 720}}},
        LayoutCase{"SmallDesktopKeepsScaleOne", {{0, 0, 1024, 768}}, 1920, 1024, 768,
                   {{0, 0, 1024, 768}}},
        LayoutCase{"Scale1440", {{0, 0, 1440, 900}}, 1280, 1280, 800, {{0, 0, 1280, 800}}},
        LayoutCase{"SideBySide",
                   {{0, 0, 1440, 900}, {1440, 0, 1920, 1080}},
                   1920, 1920, 617,
                   {{0, 0, 823, 514}, {823, 0, 1097, 617}}},
        LayoutCase{"NegativeOrigin",
                   {{0, 0, 1440, 900}, {-1920, -180, 1920, 1080}},
                   1280, 1280, 411,
                   {{731, 69, 549, 342}, {0, 0, 731, 411}}},
        // A NaN coordinate is passed over by the bounding folds.
        LayoutCase{"NanPassedOver",
                   {{0, 0, 1000, 500}, {std::nan(""), 0, 10, 10}},
                   1920, 1000, 500,
                   {{0, 0, 1000, 500}, {0, 0, 1, 10}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Layout, NoAreaGivesNone) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  EXPECT_FALSE(Layout::create({}, 1280));
  EXPECT_FALSE(Layout::create({{0, 0, 0, 900}}, 1280));
  EXPECT_FALSE(Layout::create({{0, 0, 1440, 0}}, 1280));
  EXPECT_FALSE(Layout::create({{std::nan(""), std::nan(""), 10, 10}}, 1280));
  // Unbounded or zero-scale layouts would divide by zero in to_desktop.
  EXPECT_FALSE(Layout::create({{0, 0, inf, 900}}, 1280));
  EXPECT_FALSE(Layout::create({{-inf, 0, 10, 900}}, 1280));
  EXPECT_FALSE(Layout::create({{0, 0, 1440, 900}}, 0));
}

// The cap cuts the side without changing the scale: the height stays 10.
TEST(Layout, PictureSideIsCappedAt8192) {
  const auto layout = Layout::create({{0, 0, 20000, 10}}, 20000);
  ASSERT_TRUE(layout);
  EXPECT_EQ(layout->picture_width(), 8192u);
  EXPECT_EQ(layout->picture_height(), 10u);
}

void expect_point(DesktopPoint p, double x, double y) {
  EXPECT_DOUBLE_EQ(p.x, x);
  EXPECT_DOUBLE_EQ(p.y, y);
}

// Pixel 0 has its centre at 0.5, and 0.5 x 1440 / 1280 = 0.5625.
TEST(LayoutToDesktop, PixelCentresAndClampToPicture) {
  const auto layout = Layout::create({{0, 0, 1440, 900}}, 1280);
  ASSERT_TRUE(layout);
  expect_point(layout->to_desktop(0, 0), 0.5625, 0.5625);
  expect_point(layout->to_desktop(5000, 5000), 1439.4375, 899.4375);
  expect_point(layout->to_desktop(1279, 799), 1439.4375, 899.4375);
}

// One pixel is 1.75 points. Pixel (100, 600) maps to y 1050.875, below the first display, whose
// last point is 899.
TEST(LayoutToDesktop, GapSnapsToNearestDisplay) {
  const auto layout = Layout::create({{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}, 1920);
  ASSERT_TRUE(layout);
  expect_point(layout->to_desktop(100, 600), 175.875, 899);
  expect_point(layout->to_desktop(820, 600), 1440, 1050.875);
  // Inside the larger display the point is returned unchanged.
  expect_point(layout->to_desktop(1000, 600), 1750.875, 1050.875);
}

TEST(LayoutToDesktop, TieGoesToEarlierDisplay) {
  // Two displays with a gap between them; the gap's middle column is as
  // near to either.
  const auto layout = Layout::create({{0, 0, 10, 10}, {20, 0, 10, 10}}, 1920);
  ASSERT_TRUE(layout);
  // Pixel 14 -> point 14.5: 5.5 from 9 and 5.5 from 20.
  expect_point(layout->to_desktop(14, 5), 9, 5.5);
  expect_point(layout->to_desktop(15, 5), 20, 5.5);
}

// Size minus one is negative here, so the upper limit must not pull the point below the origin.
TEST(LayoutToDesktop, DisplayUnderOnePointClampsToItsOrigin) {
  const auto layout = Layout::create({{0, 0, 0.5, 0.5}, {100, 100, 0.5, 0.5}}, 1920);
  ASSERT_TRUE(layout);
  const DesktopPoint p = layout->to_desktop(0, 0);
  EXPECT_DOUBLE_EQ(p.x, 0);
  EXPECT_DOUBLE_EQ(p.y, 0);
}

}  // namespace
}  // namespace zov_desktop::capture
