// The capturer's picture kept up to date in place: frames with dirty
// rectangles are copied only there, grab_into reports what it copied and
// nothing when no frame arrived, and over random frames its picture is
// always what a whole grab gives; the picture view lends is too, with
// every change since the previous view reported, however views and
// grab_into take turns.

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>

#include "capture/macos/mac_capturer.h"
#include "platform/capture/fake/fake_sample_buffer.h"
#include "platform/capture/fake/fake_screen_capture.h"

namespace zov_desktop::capture::macos {
namespace {

namespace pc = platform::capture;
using pc::fake::FakePixelBuffer;
using pc::fake::FakeSampleBuffer;
using pc::fake::FakeScreenCapture;

constexpr std::uint32_t kRed = 0x00FF0000;
constexpr std::uint32_t kBlue = 0x000000FF;
constexpr std::uint32_t kGreen = 0x0000FF00;

// Two displays of 40 x 30 points side by side, at scale 1.
struct CapturerChanges : ::testing::Test {
  std::shared_ptr<FakeScreenCapture> framework = std::make_shared<FakeScreenCapture>();
  std::unique_ptr<MacCapturer> capturer;
  frame::Frame picture;

  void SetUp() override {
    framework->displays = {{1, {0, 0, 40, 30}}, {2, {40, 0, 40, 30}}};
    auto opened = MacCapturer::open(1920, {framework, [] { return permissions::Missing{}; }});
    ASSERT_TRUE(opened);
    capturer = std::move(opened).value();
  }
  void deliver(std::size_t display, FakeSampleBuffer& sample) { framework->streams[display]->deliver(sample); }
  frame::Changes grab_into() { return capturer->grab_into(picture).value(); }
  bool matches_whole_grab() { return picture.pixels == capturer->grab().value().pixels; }
  // Up to three frames of random pixels on random displays, of sizes around
  // the display's, with random dirty rectangles (some outside, some not
  // numbers), some dropped.
  void deliver_random(std::mt19937& rng) {
    auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    const int frames = uniform(0, 3);
    for (int f = 0; f < frames; ++f) {
      // Sizes around the display's, so frames are cut or fall short of it.
      FakeSampleBuffer sample(FakePixelBuffer::filled(std::size_t(uniform(30, 48)), std::size_t(uniform(22, 36)), 0));
      for (std::size_t y = 0; y < sample.pixels.height_value; ++y) {
        for (std::size_t x = 0; x < sample.pixels.width_value; ++x) sample.pixels.set_pixel(x, y, std::uint32_t(rng()));
      }
      switch (uniform(0, 9)) {
        case 0:
          break;  // no attachment: the whole frame
        case 1:
          sample.pixels.planar = true;  // dropped
          break;
        case 2:
          sample.dirty = std::vector<pc::DirtyRect>{{NAN, 0, 4, 4}, {-5, -5, 8, 8}, {45, 33, 10, 10}};
          break;
        default: {
          std::vector<pc::DirtyRect> dirty;
          for (int k = uniform(0, 3); k > 0; --k) {
            dirty.push_back({uniform(-3, 40) + 0.25 * uniform(0, 3), double(uniform(-3, 30)), double(uniform(0, 20)),
                             double(uniform(0, 20))});
          }
          sample.dirty = dirty;
        }
      }
      deliver(std::size_t(uniform(0, 1)), sample);
    }
  }
};

TEST_F(CapturerChanges, OnlyDirtyRectanglesAreCopiedAndReported) {
  FakeSampleBuffer blue(FakePixelBuffer::filled(40, 30, kBlue));
  deliver(0, blue);
  deliver(1, blue);
  EXPECT_TRUE(grab_into().everything);  // the first fill is whole
  EXPECT_TRUE(matches_whole_grab());
  EXPECT_TRUE(grab_into().none());  // no frame since: nothing copied, nothing reported
  EXPECT_TRUE(matches_whole_grab());

  FakeSampleBuffer red(FakePixelBuffer::filled(40, 30, kRed));
  red.dirty = std::vector<pc::DirtyRect>{{3.5, 4, 5, 5.2}};  // rounded out to whole pixels
  deliver(1, red);
  const frame::Changes changes = grab_into();
  ASSERT_FALSE(changes.everything);
  ASSERT_EQ(changes.rects.size(), 1u);
  EXPECT_EQ(changes.rects[0], (frame::Rect{43, 4, 6, 6}));  // in the canvas, past the first display
  EXPECT_TRUE(matches_whole_grab());
  std::size_t red_pixels = 0;
  for (std::size_t i = 0; i < picture.pixels.size(); i += 4) red_pixels += picture.pixels[i + 2] == 0xFF;
  EXPECT_EQ(red_pixels, 36u);
}

TEST_F(CapturerChanges, AFrameDroppedAfterItsStatusMakesTheNextOneWhole) {
  FakeSampleBuffer blue(FakePixelBuffer::filled(40, 30, kBlue));
  deliver(0, blue);
  grab_into();
  FakeSampleBuffer planar(FakePixelBuffer::filled(40, 30, kRed));
  planar.pixels.planar = true;
  deliver(0, planar);
  FakeSampleBuffer green(FakePixelBuffer::filled(40, 30, kGreen));
  green.dirty = std::vector<pc::DirtyRect>{{0, 0, 1, 1}};
  deliver(0, green);
  grab_into();
  EXPECT_TRUE(matches_whole_grab());
  EXPECT_EQ(picture.pixels[(29 * 80 + 39) * 4 + 1], 0xFF);  // the far corner is green too
}

TEST_F(CapturerChanges, RandomFramesKeepThePictureEqualToAWholeGrab) {
  std::mt19937 rng(1219);
  grab_into();
  for (int step = 0; step < 300; ++step) {
    const frame::Frame before = picture;
    deliver_random(rng);
    const frame::Changes changes = grab_into();
    ASSERT_TRUE(matches_whole_grab()) << "step " << step;
    if (changes.everything) continue;
    for (std::uint32_t y = 0; y < picture.height; ++y) {
      for (std::uint32_t x = 0; x < picture.width; ++x) {
        const std::size_t at = (std::size_t{y} * picture.width + x) * 4;
        if (std::equal(before.pixels.begin() + long(at), before.pixels.begin() + long(at) + 4,
                       picture.pixels.begin() + long(at))) {
          continue;
        }
        bool covered = false;
        for (const frame::Rect& r : changes.rects) {
          covered = covered || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
        }
        ASSERT_TRUE(covered) << "step " << step << ": pixel " << x << ", " << y << " changed unreported";
      }
    }
  }
}

TEST_F(CapturerChanges, ViewsLendThePictureAndReportEveryChangeSinceTheLastView) {
  std::mt19937 rng(1220);
  auto uniform = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  std::optional<frame::Frame> seen;  // what the previous view lent, as it was then
  bool grabbed_since = false;
  for (int step = 0; step < 300; ++step) {
    deliver_random(rng);
    if (uniform(0, 4) == 0) {
      grab_into();
      ASSERT_TRUE(matches_whole_grab()) << "step " << step;
      grabbed_since = true;
      continue;
    }
    const frame::Frame whole = capturer->grab().value();
    frame::Changes changes;
    frame::Frame lent;
    ASSERT_FALSE(capturer->view([&](const frame::Frame& p, const frame::Changes& c) {
      lent = p;
      changes = c;
    }));
    ASSERT_EQ(lent.pixels, whole.pixels) << "step " << step;
    if (!seen || grabbed_since) {
      ASSERT_TRUE(changes.everything) << "step " << step;
    }
    if (!changes.everything) {
      for (std::uint32_t y = 0; y < lent.height; ++y) {
        for (std::uint32_t x = 0; x < lent.width; ++x) {
          const std::size_t at = (std::size_t{y} * lent.width + x) * 4;
          if (std::equal(seen->pixels.begin() + long(at), seen->pixels.begin() + long(at) + 4,
                         lent.pixels.begin() + long(at))) {
            continue;
          }
          bool covered = false;
          for (const frame::Rect& r : changes.rects) {
            covered = covered || (x >= r.x && x < r.x + r.w && y >= r.y && y < r.y + r.h);
          }
          ASSERT_TRUE(covered) << "step " << step << ": pixel " << x << ", " << y << " changed unreported";
        }
      }
    }
    seen = std::move(lent);
    grabbed_since = false;
  }
}

}  // namespace
}  // namespace zov_desktop::capture::macos
