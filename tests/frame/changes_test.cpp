/*
 * Checks how a set of changed rectangles collapses into one box or into "everything".
 */
#include "frame/changes.h"

#include <gtest/gtest.h>

namespace zov_desktop::frame {
namespace {

TEST(ChangesTest, ManyRectanglesBecomeTheirBoundingBox) {
  Changes c;
  // Adds one rectangle more than the limit. The last starts at x = 10 + 3 * max_rects and is 2
  // wide, hence the expected width of 3 * max_rects + 2.
  for (std::uint32_t i = 0; i <= Changes::max_rects; ++i) c.add(Rect{10 + 3 * i, 500 - 2 * i, 2, 1});
  ASSERT_EQ(c.rects.size(), 1u);
  EXPECT_EQ(c.rects[0], (Rect{10, 500 - 2 * Changes::max_rects, 3 * Changes::max_rects + 2,
                              2 * Changes::max_rects + 1}));
}

TEST(ChangesTest, EmptyRectanglesAreNoChangeAndEverythingHoldsEverything) {
  Changes c;
  c.add(Rect{5, 5, 0, 9});
  EXPECT_TRUE(c.none());
  c.add(Changes::all());
  // Already covered, so it must not be stored.
  c.add(Rect{1, 1, 1, 1});
  EXPECT_TRUE(c.everything);
  EXPECT_TRUE(c.rects.empty());
}

}  // namespace
}  // namespace zov_desktop::frame
