#include "timing/timing.h"

#include <chrono>

#include <gtest/gtest.h>

namespace zov_desktop::timing {
namespace {

using namespace std::chrono_literals;
using Duration = std::chrono::steady_clock::duration;

TEST(Timing, ScaledDurations) {
  EXPECT_EQ(scale(), 1.0);
  EXPECT_EQ(scaled(27s), Duration(27s));
  EXPECT_EQ(scaled(1ns), Duration(1ns));

  set_scale(0.01);
  EXPECT_EQ(scaled(2s), Duration(20ms));
  EXPECT_EQ(scaled(Duration::zero()), Duration::zero());
  EXPECT_EQ(scaled(10ns), Duration(1us));  // never shorter than a microsecond
  set_scale(0);                            // refused: the scale stays
  set_scale(-1);
  EXPECT_EQ(scale(), 0.01);
  set_scale(1);
  EXPECT_EQ(scaled(2s), Duration(2s));
}

}  // namespace
}  // namespace zov_desktop::timing
