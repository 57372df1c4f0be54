#include "frame/blit.h"

#include <gtest/gtest.h>

#include <vector>

namespace zov_desktop::frame {
namespace {

// Source pixels whose blue byte is `values[i]`, green twice that, red 1,
// alpha 7.
std::vector<std::uint8_t> source_of(const std::vector<std::uint8_t>& values) {
  std::vector<std::uint8_t> bytes;
  for (std::uint8_t v : values) {
    bytes.insert(bytes.end(), {v, static_cast<std::uint8_t>(v * 2), 1, 7});
  }
  return bytes;
}

std::vector<std::uint8_t> blues(const Frame& f) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) out.push_back(f.pixels[i]);
  return out;
}

TEST(BlitScaled, ShrinkAveragesBoxesTruncated) {
  // 4 x 2 into 2 x 1: each destination pixel averages a 2 x 2 box.
  const auto src = source_of({10, 20, 100, 101, 30, 41, 100, 100});
  Frame dst = Frame::blank(2, 1);
  blit_scaled(src.data(), 4, 2, 16, dst, 0, 0, 2, 1);
  // (10+20+30+41)/4 = 25.25 -> 25; (100+101+100+100)/4 = 100.25 -> 100.
  EXPECT_EQ(dst.pixels, (std::vector<std::uint8_t>{25, 50, 1, 255, 100, 200, 1, 255}));
}

TEST(BlitScaled, EnlargeRepeatsSourcePixelsAndAlphaIs255) {
  const auto src = source_of({5, 9});
  Frame dst = Frame::blank(4, 1);
  blit_scaled(src.data(), 2, 1, 8, dst, 0, 0, 4, 1);
  EXPECT_EQ(blues(dst), (std::vector<std::uint8_t>{5, 5, 9, 9}));
  for (std::size_t i = 3; i < dst.pixels.size(); i += 4) EXPECT_EQ(dst.pixels[i], 255);
}

TEST(BlitScaled, StrideIsHonoured) {
  // Two rows of one pixel each, with 8 bytes of padding per row.
  std::vector<std::uint8_t> src = {10, 0, 0, 0, 99, 99, 99, 99, 99, 99, 99, 99,
                                   30, 0, 0, 0, 99, 99, 99, 99, 99, 99, 99, 99};
  Frame dst = Frame::blank(1, 1);
  blit_scaled(src.data(), 1, 2, 12, dst, 0, 0, 1, 1);
  EXPECT_EQ(dst.pixels[0], 20);
}

TEST(BlitScaled, OutsideRowsAndColumnsAreSkipped) {
  const auto src = source_of({1, 2, 3, 4, 5, 6, 7, 8, 9});
  Frame dst = Frame::blank(2, 2);
  // A 3 x 3 rectangle at (-1, 1): only its columns 1..2 and row 0 land.
  blit_scaled(src.data(), 3, 3, 12, dst, -1, 1, 3, 3);
  EXPECT_EQ(blues(dst), (std::vector<std::uint8_t>{0, 0, 2, 3}));
  EXPECT_EQ(dst.pixels[0 + 3], 0);  // untouched pixel keeps its alpha 0

  Frame far = Frame::blank(2, 2);
  blit_scaled(src.data(), 3, 3, 12, far, 5000, -5000, 3, 3);
  EXPECT_EQ(far.pixels, Frame::blank(2, 2).pixels);
}

TEST(BlitScaled, ZeroSizesDoNothing) {
  const auto src = source_of({1});
  Frame dst = Frame::blank(1, 1);
  blit_scaled(src.data(), 1, 1, 4, dst, 0, 0, 0, 1);
  blit_scaled(src.data(), 1, 1, 4, dst, 0, 0, 1, 0);
  blit_scaled(nullptr, 0, 1, 0, dst, 0, 0, 1, 1);
  blit_scaled(nullptr, 1, 0, 4, dst, 0, 0, 1, 1);
  EXPECT_EQ(dst.pixels, Frame::blank(1, 1).pixels);
}

TEST(BlitScaled, LargeRectangleSpansStayInSource) {
  // 3 source rows into a rectangle far taller than the destination: the
  // 64-bit span products keep every box inside the source.
  const auto src = source_of({10, 20, 30});
  Frame dst = Frame::blank(1, 4);
  blit_scaled(src.data(), 1, 3, 4, dst, 0, 0, 1, 4'000'000'000u);
  EXPECT_EQ(blues(dst), (std::vector<std::uint8_t>{10, 10, 10, 10}));
}

}  // namespace
}  // namespace zov_desktop::frame
