// The X11 layer's scaler gives exactly the box filter of frame::blit_scaled,
// over the whole picture and when only a changed rectangle is redone.

#include "platform/capture/x11/box_scaler.h"

#include <random>

#include <gtest/gtest.h>

#include "frame/blit.h"

namespace zov_desktop::platform::capture::x11 {
namespace {

// The generator is taken by reference, so successive calls continue one sequence and each picture
// differs, while the fixed seeds keep a failure repeatable.
std::vector<std::uint8_t> noise(std::size_t bytes, std::mt19937& random) {
  std::vector<std::uint8_t> out(bytes);
  for (auto& b : out) b = static_cast<std::uint8_t>(random());
  return out;
}

// Scales the whole source afresh with the frame code, giving the expected bytes for both tests.
frame::Frame reference(const std::vector<std::uint8_t>& source, std::uint32_t sw, std::uint32_t sh,
                       std::size_t stride, std::uint32_t dw, std::uint32_t dh) {
  frame::Frame out = frame::Frame::blank(dw, dh);
  frame::blit_scaled(source.data(), sw, sh, stride, out, 0, 0, dw, dh);
  return out;
}

TEST(BoxScalerTest, MatchesTheReferenceBoxFilter) {
  std::mt19937 random(7);
  struct Size {
    std::uint32_t sw, sh, dw, dh;
  };
  // Covers shrinking, enlarging, equal sizes, and one axis shrinking while the other grows (1000
  // to 3, 10 to 40). The last pair makes very large boxes: 400 x 600 into one pixel averages
  // 240000 source pixels.
  for (const Size s : {Size{1920, 1080, 1280, 720}, Size{1440, 900, 1280, 800}, Size{37, 23, 11, 7},
                       Size{5, 3, 17, 9}, Size{640, 480, 640, 480}, Size{1000, 10, 3, 40},
                       Size{300, 200, 1, 1}, Size{1, 1, 4, 3},
                       Size{40, 600, 3, 2}, Size{400, 600, 1, 1}}) {
    // The 8 extra bytes hold noise too, so reading them as pixels or ignoring the stride would
    // spoil the result.
    const std::size_t stride = std::size_t{s.sw} * 4 + 8;  // padded source rows
    const auto source = noise(stride * s.sh, random);
    std::vector<std::uint8_t> out(std::size_t{s.dw} * s.dh * 4, 0);
    BoxScaler scaler(s.sw, s.sh, s.dw, s.dh);
    scaler.scale_all(source.data(), stride, out.data());
    ASSERT_EQ(out, reference(source, s.sw, s.sh, stride, s.dw, s.dh).pixels)
        << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh;
  }
}

TEST(BoxScalerTest, RedoingAChangedRectangleGivesTheWholeResult) {
  std::mt19937 random(11);
  const std::uint32_t sw = 301;
  const std::uint32_t sh = 157;
  const std::uint32_t dw = 200;
  const std::uint32_t dh = 104;
  const std::size_t stride = std::size_t{sw} * 4;
  auto source = noise(stride * sh, random);
  // Kept across all rounds, so an output pixel that a partial update fails to refresh stays stale
  // and shows up in the comparison.
  std::vector<std::uint8_t> out(std::size_t{dw} * dh * 4, 0);
  BoxScaler scaler(sw, sh, dw, dh);
  scaler.scale_all(source.data(), stride, out.data());
  for (int round = 0; round < 40; ++round) {
    const std::uint32_t x0 = random() % sw;
    const std::uint32_t y0 = random() % sh;
    // The end is exclusive and lies between x0 + 1 and sw, so the rectangle is never empty nor
    // outside the source: x0 = 300 leaves only x1 = 301.
    const std::uint32_t x1 = x0 + 1 + random() % (sw - x0);
    const std::uint32_t y1 = y0 + 1 + random() % (sh - y0);
    for (std::uint32_t y = y0; y < y1; ++y) {
      for (std::uint32_t x = x0; x < x1; ++x) {
        for (int k = 0; k < 4; ++k) source[y * stride + x * 4 + k] = static_cast<std::uint8_t>(random());
      }
    }
    // The rectangle is in source coordinates; the scaler itself must find which output pixels it
    // touches. With 301 columns going into 200, its edges need not line up with box edges.
    scaler.scale(source.data(), stride, out.data(), x0, y0, x1, y1);
    ASSERT_EQ(out, reference(source, sw, sh, stride, dw, dh).pixels) << "round " << round;
  }
}

}  // namespace
}  // namespace zov_desktop::platform::capture::x11
