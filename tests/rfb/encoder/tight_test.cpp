#include "rfb/encoder/tight.h"

#include <gtest/gtest.h>

namespace zov_desktop::rfb::encoder {
namespace {

using Bytes = std::vector<std::uint8_t>;

TEST(TightPieces, CompactLen) {
  const std::pair<std::size_t, Bytes> cases[] = {
      {0, {0x00}},
      {127, {0x7f}},
      {128, {0x80, 0x01}},
      {16383, {0xff, 0x7f}},
      {16384, {0x80, 0x80, 0x01}},
      {4194303, {0xff, 0xff, 0xff}},
  };
  for (const auto& [length, expected] : cases) {
    Bytes out;
    compact_len(out, length);
    EXPECT_EQ(out, expected) << length;
  }
}

TEST(TightPieces, TPixelIsRedGreenBlue) {
  Bytes out;
  put_tpixel(out, 1, 2, 3);
  EXPECT_EQ(out, (Bytes{1, 2, 3}));
}

TEST(TightPieces, JpegQualityTable) {
  const int expected[] = {5, 10, 15, 25, 37, 50, 60, 70, 75, 80};
  for (std::uint32_t level = 0; level < 10; ++level) {
    EXPECT_EQ(jpeg_quality_of_level(level), expected[level]);
  }
  EXPECT_EQ(jpeg_quality_of_level(10), 80);
  EXPECT_EQ(jpeg_quality_of_level(0xffffffff), 80);
}

}  // namespace
}  // namespace zov_desktop::rfb::encoder
