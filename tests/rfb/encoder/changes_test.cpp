// The encoder told where the picture changed must answer exactly as the
// encoder that compares every tile: random pictures, random changes (some
// outside the request, some never reported again), requests of random
// regions and kinds, and the owner's state changes, byte for byte.

#include <gtest/gtest.h>

#include <random>

#include "rfb/encoder/encoder.h"

namespace zov_desktop::rfb::encoder {
namespace {

struct Scenario {
  const char* name;
  std::uint32_t width, height;
  bool small_requests;  // requests of a part of the picture, so changes wait outside them
  bool over_report;     // reported rectangles larger than what changed
};

class ChangesMatchFullComparison : public ::testing::TestWithParam<Scenario> {};

TEST_P(ChangesMatchFullComparison, OverRandomSteps) {
  const Scenario sc = GetParam();
  std::mt19937 rng(20261219u + sc.width);
  auto uniform = [&](std::uint32_t lo, std::uint32_t hi) {  // [lo, hi]
    return std::uniform_int_distribution<std::uint32_t>(lo, hi)(rng);
  };
  frame::Frame picture = frame::Frame::blank(sc.width, sc.height);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) picture.pixels[i] = std::uint8_t(i * 7 / 5);

  Encoder full;
  Encoder told;
  for (Encoder* e : {&full, &told}) e->set_encodings({true, false});

  for (int step = 0; step < 400; ++step) {
    frame::Changes changed;
    const std::uint32_t count = uniform(0, 3);
    for (std::uint32_t k = 0; k < count; ++k) {
      const std::uint32_t w = uniform(1, 90), h = uniform(1, 90);
      const std::uint32_t x = uniform(0, sc.width - 1), y = uniform(0, sc.height - 1);
      const std::uint8_t colour = std::uint8_t(uniform(0, 255));
      const bool flat = uniform(0, 1) == 0;  // also fills, and changes back to the shown colour
      for (std::uint32_t yy = y; yy < std::min(sc.height, y + h); ++yy) {
        for (std::uint32_t xx = x; xx < std::min(sc.width, x + w); ++xx) {
          std::uint8_t* p = picture.pixels.data() + (std::size_t{yy} * sc.width + xx) * 4;
          p[0] = flat ? colour : std::uint8_t(colour + xx);
          p[1] = std::uint8_t(colour ^ yy);
        }
      }
      frame::Rect r{x, y, w, h};
      if (sc.over_report) {
        r.x = x >= 20 ? x - 20 : 0;
        r.y = y >= 20 ? y - 20 : 0;
        r.w = w + 40;
        r.h = h + 40;
      }
      changed.add(r);
    }

    UpdateRequest request{uniform(0, 9) != 0, 0, 0, 0xffff, 0xffff};
    if (sc.small_requests) {
      request.x = std::uint16_t(uniform(0, sc.width - 1));
      request.y = std::uint16_t(uniform(0, sc.height - 1));
      request.w = std::uint16_t(uniform(1, sc.width));
      request.h = std::uint16_t(uniform(1, sc.height));
    }
    switch (uniform(0, 30)) {
      case 0:
        for (Encoder* e : {&full, &told}) e->mark_all_stale();
        break;
      case 1: {
        const std::uint32_t level = uniform(1, 9);
        for (Encoder* e : {&full, &told}) e->set_quality(level, false);
        break;
      }
      case 2:
        for (Encoder* e : {&full, &told}) e->forget_shown();
        break;
      default:
        break;
    }

    const auto expected = full.update(picture, request);
    const auto got = told.update(picture, request, changed);
    ASSERT_EQ(expected, got) << sc.name << ", step " << step;
    ASSERT_EQ(std::vector<std::uint8_t>(full.tiles().begin(), full.tiles().end()),
              std::vector<std::uint8_t>(told.tiles().begin(), told.tiles().end()))
        << sc.name << ", step " << step;
  }
}

INSTANTIATE_TEST_SUITE_P(Encoder, ChangesMatchFullComparison,
                         ::testing::Values(Scenario{"whole", 300, 200, false, false},
                                           Scenario{"parts", 300, 200, true, false},
                                           Scenario{"over_reported", 257, 130, true, true},
                                           Scenario{"narrow_edges", 70, 65, true, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(EncoderChanges, NothingReportedIsNothingCompared) {
  frame::Frame picture = frame::Frame::blank(128, 128);
  Encoder e;
  ASSERT_TRUE(e.update(picture, {false, 0, 0, 128, 128}));
  picture.pixels[0] ^= 1;  // a change nobody reported
  EXPECT_FALSE(e.update(picture, {true, 0, 0, 128, 128}, frame::Changes{}));
  // Reported later, at the next request, it is found and sent.
  frame::Changes later;
  later.add({0, 0, 1, 1});
  EXPECT_TRUE(e.update(picture, {true, 0, 0, 128, 128}, later));
}

TEST(EncoderChanges, AChangeOutsideTheRequestIsSentWhenARequestCoversIt) {
  frame::Frame picture = frame::Frame::blank(256, 64);
  Encoder e;
  ASSERT_TRUE(e.update(picture, {false, 0, 0, 256, 64}));
  picture.pixels[(10 * 256 + 200) * 4] = 9;
  frame::Changes changed;
  changed.add({200, 10, 1, 1});
  EXPECT_FALSE(e.update(picture, {true, 0, 0, 128, 64}, changed));
  // Not reported again: the tile is still known to be worth comparing.
  EXPECT_TRUE(e.update(picture, {true, 0, 0, 256, 64}, frame::Changes{}));
}

}  // namespace
}  // namespace zov_desktop::rfb::encoder
