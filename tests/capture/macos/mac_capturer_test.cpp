// The macOS capturer over the scripted capture framework: opening, the
// stream configuration, the writers' copy rules, grab, and teardown.

#include "capture/macos/mac_capturer.h"

#include <atomic>
#include <string>
#include <thread>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "capture/macos/writer.h"
#include "platform/capture/fake/fake_sample_buffer.h"
#include "platform/capture/fake/fake_screen_capture.h"

namespace zov_desktop::capture::macos {
namespace {

namespace pc = platform::capture;
using pc::fake::FakePixelBuffer;
using pc::fake::FakeSampleBuffer;
using pc::fake::FakeScreenCapture;
using ::testing::ElementsAre;

constexpr std::uint32_t kRed = 0x00FF0000;    // as little-endian BGRA: alpha 0
constexpr std::uint32_t kGreen = 0x0000FF00;
constexpr std::uint32_t kBlue = 0x000000FF;

struct MacCapturerTest : ::testing::Test {
  std::shared_ptr<FakeScreenCapture> framework = std::make_shared<FakeScreenCapture>();
  permissions::Missing missing;
  int checks = 0;

  MacCapturer::System system() {
    return {framework, [this] {
              ++checks;
              return missing;
            }};
  }
  void displays(std::vector<pc::Rect> frames) {
    std::uint32_t id = 1;
    for (const auto& f : frames) framework->displays.push_back({id++, f});
  }
  Expected<std::unique_ptr<MacCapturer>> open(std::uint32_t max_long_side = 1920) {
    return MacCapturer::open(max_long_side, system());
  }
};

// The BGRA pixel (x, y) of a frame as a little-endian value.
std::uint32_t pixel(const frame::Frame& f, std::uint32_t x, std::uint32_t y) {
  const std::uint8_t* p = f.pixels.data() + (std::size_t{y} * f.width + x) * 4;
  return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 |
         std::uint32_t{p[3]} << 24;
}

constexpr std::uint32_t opaque(std::uint32_t bgr) { return bgr | 0xFF000000; }

TEST(CaptureErrorTest, DisplayTexts) {
  EXPECT_EQ(CaptureError{CaptureError::NotPermitted}.display(), "screen capture is not permitted");
  EXPECT_EQ(CaptureError{CaptureError::NoDisplay}.display(), "no display to capture");
  EXPECT_EQ(CaptureError::failed("start: boom").display(), "capture failed: start: boom");
  EXPECT_EQ(CaptureError{CaptureError::Unsupported}.display(),
            "screen capture is not supported on this platform");
}

TEST_F(MacCapturerTest, WithoutScreenRecordingNothingOfTheFrameworkIsAsked) {
  displays({{0, 0, 1920, 1080}});
  missing.screen_recording = true;
  const auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().kind, CaptureError::NotPermitted);
  EXPECT_EQ(opened.error().display(), "screen capture is not permitted");
  EXPECT_TRUE(framework->calls.empty());
  EXPECT_EQ(checks, 1);
}

TEST_F(MacCapturerTest, OtherMissingPermissionsDoNotMatter) {
  displays({{0, 0, 800, 600}});
  missing.accessibility = true;
  missing.full_disk_access = true;
  EXPECT_TRUE(open());
}

TEST_F(MacCapturerTest, NoShareableContentFailsWithTheFrameworkErrorAlone) {
  framework->content_error = pc::Error{"SCStreamErrorDomain -3801", "user declined"};
  const auto opened = open();
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "capture failed: SCStreamErrorDomain -3801: user declined");
  EXPECT_THAT(framework->content_arguments, ElementsAre(std::pair{false, false}));
}

TEST_F(MacCapturerTest, NoDisplayOrNoArea) {
  for (const auto& frames : std::vector<std::vector<pc::Rect>>{
           {}, {{0, 0, 0, 900}}, {{0, 0, 1440, 0}, {100, 0, 0, 0}}}) {
    framework->displays.clear();
    displays(frames);
    const auto opened = open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().display(), "no display to capture");
  }
  EXPECT_TRUE(framework->streams.empty());
}

TEST_F(MacCapturerTest, OneDisplayGetsACanvasAndAStreamOfThePictureSize) {
  displays({{0, 0, 2560, 1440}});
  auto opened = open(1280);
  ASSERT_TRUE(opened);
  MacCapturer& capturer = *opened.value();
  EXPECT_EQ(capturer.layout().picture_width(), 1280u);
  EXPECT_EQ(capturer.layout().picture_height(), 720u);

  ASSERT_EQ(framework->streams.size(), 1u);
  const auto& stream = *framework->streams[0];
  EXPECT_EQ(stream.filter.display.id, 1u);
  EXPECT_TRUE(stream.filter.excluded_windows.empty());
  pc::StreamConfiguration expected;
  expected.width = 1280;
  expected.height = 720;
  expected.pixel_format = 0x42475241;  // 'BGRA'
  expected.shows_cursor = true;
  expected.scales_to_fit = true;
  expected.minimum_frame_interval = {1, 30};
  expected.queue_depth = 3;
  EXPECT_EQ(stream.configuration, expected);
  EXPECT_TRUE(stream.capturing);
  EXPECT_EQ(framework->streams[0]->output_count(), 1u);
  EXPECT_THAT(framework->calls, ElementsAre("content", "filter 0", "stream 0", "output 0", "start 0"));

  // Nothing delivered yet: black, opaque.
  const auto grabbed = capturer.grab();
  ASSERT_TRUE(grabbed);
  const frame::Frame& f = grabbed.value();
  ASSERT_EQ(f.width, 1280u);
  ASSERT_EQ(f.height, 720u);
  ASSERT_EQ(f.pixels.size(), 1280u * 720 * 4);
  for (std::uint32_t y = 0; y < f.height; y += 37) {
    for (std::uint32_t x = 0; x < f.width; x += 41) ASSERT_EQ(pixel(f, x, y), opaque(0));
  }
}

// A stream that stops by itself (its displays changed) leaves a picture
// that no longer follows them: every form of grab fails from then on, and
// whoever waits for the canvas is rung to find out.
TEST_F(MacCapturerTest, AStreamThatStopsByItselfFailsEveryGrab) {
  displays({{0, 0, 64, 32}, {64, 0, 64, 32}});
  auto opened = open();
  ASSERT_TRUE(opened);
  MacCapturer& capturer = *opened.value();
  int rings = 0;
  ASSERT_TRUE(capturer.ring_on_change([&rings] { ++rings; }));
  ASSERT_TRUE(capturer.grab());

  const pc::Error why{"displays changed", "128x32+0+0"};
  for (int i = 0; i < 2; ++i) {  // a second stop changes nothing
    std::lock_guard lock(framework->streams[1]->mutex);
    framework->streams[1]->outputs.front().second->did_stop_with_error(why);
  }
  EXPECT_EQ(rings, 1);
  const std::string text = "capture failed: stream stopped: displays changed: 128x32+0+0";
  const auto grabbed = capturer.grab();
  ASSERT_FALSE(grabbed);
  EXPECT_EQ(grabbed.error().display(), text);
  frame::Frame kept;
  const auto into = capturer.grab_into(kept);
  ASSERT_FALSE(into);
  EXPECT_EQ(into.error().display(), text);
  bool used = false;
  const auto viewed = capturer.view([&used](const frame::Frame&, const frame::Changes&) { used = true; });
  ASSERT_TRUE(viewed);
  EXPECT_EQ(viewed->display(), text);
  EXPECT_FALSE(used);
}

TEST_F(MacCapturerTest, TwoDisplaysWriteOnlyTheirRectangles) {
  displays({{0, 0, 1440, 900}, {1440, 0, 1920, 1080}});
  auto opened = open(1920);
  ASSERT_TRUE(opened);
  MacCapturer& capturer = *opened.value();
  ASSERT_EQ(framework->streams.size(), 2u);
  EXPECT_EQ(framework->streams[0]->configuration.width, 823u);
  EXPECT_EQ(framework->streams[0]->configuration.height, 514u);
  EXPECT_EQ(framework->streams[1]->configuration.width, 1097u);
  EXPECT_EQ(framework->streams[1]->configuration.height, 617u);
  EXPECT_EQ(framework->streams[1]->filter.display.id, 2u);

  FakeSampleBuffer left(FakePixelBuffer::filled(823, 514, kRed));
  FakeSampleBuffer right(FakePixelBuffer::filled(1097, 617, kGreen));
  framework->streams[0]->deliver(left);
  framework->streams[1]->deliver(right);

  const frame::Frame f = capturer.grab().value();
  ASSERT_EQ(f.width, 1920u);
  ASSERT_EQ(f.height, 617u);
  EXPECT_EQ(pixel(f, 0, 0), opaque(kRed));
  EXPECT_EQ(pixel(f, 822, 513), opaque(kRed));
  EXPECT_EQ(pixel(f, 823, 0), opaque(kGreen));
  EXPECT_EQ(pixel(f, 1919, 616), opaque(kGreen));
  // Below the smaller display no display reaches: black.
  EXPECT_EQ(pixel(f, 0, 514), opaque(0));
  EXPECT_EQ(pixel(f, 822, 616), opaque(0));
}

// One display of 8 x 6 points at scale 1: a canvas of 8 x 6 pixels.
struct WriterCopyRules : MacCapturerTest {
  std::unique_ptr<MacCapturer> capturer;
  void SetUp() override {
    displays({{0, 0, 8, 6}});
    auto opened = open();
    ASSERT_TRUE(opened);
    capturer = std::move(opened).value();
    FakeSampleBuffer blue(FakePixelBuffer::filled(8, 6, kBlue));
    deliver(blue);
  }
  void deliver(FakeSampleBuffer& sample, pc::OutputType type = pc::OutputType::Screen) {
    framework->streams[0]->deliver(sample, type);
  }
  frame::Frame grab() { return capturer->grab().value(); }
  // The canvas as rows of 'B', 'R', '.' (black) or '?'.
  std::vector<std::string> picture() {
    const frame::Frame f = grab();
    std::vector<std::string> rows;
    for (std::uint32_t y = 0; y < f.height; ++y) {
      std::string row;
      for (std::uint32_t x = 0; x < f.width; ++x) {
        const std::uint32_t p = pixel(f, x, y);
        row += p == opaque(kBlue) ? 'B' : p == opaque(kRed) ? 'R' : p == opaque(0) ? '.' : '?';
      }
      rows.push_back(row);
    }
    return rows;
  }
};

const std::vector<std::string> kAllBlue(6, "BBBBBBBB");

TEST_F(WriterCopyRules, LargerBuffersAreCutToTheRectangle) {
  FakeSampleBuffer red(FakePixelBuffer::filled(12, 9, kRed));
  deliver(red);
  EXPECT_EQ(picture(), std::vector<std::string>(6, "RRRRRRRR"));
}

TEST_F(WriterCopyRules, SmallerBuffersFillOnlyTheirOwnPart) {
  FakeSampleBuffer red(FakePixelBuffer::filled(5, 4, kRed));
  deliver(red);
  EXPECT_THAT(picture(), ElementsAre("RRRRRBBB", "RRRRRBBB", "RRRRRBBB", "RRRRRBBB", "BBBBBBBB",
                                     "BBBBBBBB"));
}

TEST_F(WriterCopyRules, RowPaddingIsNeverCopied) {
  FakeSampleBuffer red(FakePixelBuffer::filled(8, 6, kRed, 8 * 4 + 12));  // padding 0xEE
  red.pixels.set_pixel(3, 2, kBlue);
  deliver(red);
  const auto rows = picture();
  EXPECT_EQ(rows[2], "RRRBRRRR");
  for (int r : {0, 1, 3, 4, 5}) EXPECT_EQ(rows[r], "RRRRRRRR");
}

TEST_F(WriterCopyRules, RowsThatWouldReadPastTheDeclaredRowsStopTheCopy) {
  // Rows of 16 bytes declared for 8 pixels: each row's 32 bytes run into the
  // next, and the last one would end past height x bytes per row.
  FakeSampleBuffer red(FakePixelBuffer::filled(8, 6, kRed));
  red.pixels.bytes_per_row_value = 16;
  deliver(red);
  EXPECT_THAT(picture(), ElementsAre("RRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR", "RRRRRRRR",
                                     "BBBBBBBB"));
}

TEST_F(WriterCopyRules, OnlyCompleteFramesOrFramesWithoutStatusAreCopied) {
  for (std::int64_t status : {1, 2, 3, 4, 5, 99, -1}) {
    FakeSampleBuffer red(FakePixelBuffer::filled(8, 6, kRed));
    red.status = status;
    deliver(red);
    EXPECT_EQ(picture(), kAllBlue) << "status " << status;
    EXPECT_EQ(red.pixels.locks, 0);
  }
  FakeSampleBuffer red(FakePixelBuffer::filled(8, 6, kRed));
  red.status.reset();
  deliver(red);
  EXPECT_EQ(picture(), std::vector<std::string>(6, "RRRRRRRR"));
}

TEST_F(WriterCopyRules, UnusableBuffersAreDroppedAndUnlocked) {
  struct Case {
    const char* name;
    void (*script)(FakeSampleBuffer&);
  };
  const Case cases[] = {
      {"no image", [](FakeSampleBuffer& s) { s.has_image = false; }},
      {"lock fails", [](FakeSampleBuffer& s) { s.pixels.lock_fails = true; }},
      {"planar", [](FakeSampleBuffer& s) { s.pixels.planar = true; }},
      {"data size short of the rows", [](FakeSampleBuffer& s) { s.pixels.data_size_value -= 1; }},
      {"rows overflow", [](FakeSampleBuffer& s) {
         s.pixels.height_value = SIZE_MAX / 16;
         s.pixels.bytes_per_row_value = 32;
       }},
      {"null base address", [](FakeSampleBuffer& s) { s.pixels.null_base = true; }},
      {"audio output", nullptr},
  };
  for (const Case& c : cases) {
    FakeSampleBuffer red(FakePixelBuffer::filled(8, 6, kRed));
    if (c.script) {
      c.script(red);
      deliver(red);
    } else {
      deliver(red, pc::OutputType::Audio);
    }
    EXPECT_EQ(picture(), kAllBlue) << c.name;
    EXPECT_EQ(red.pixels.locks, red.pixels.unlocks) << c.name;
    EXPECT_FALSE(red.pixels.locked) << c.name;
  }
}

TEST_F(WriterCopyRules, AnEmptyBufferWithoutBaseChangesNothing) {
  FakeSampleBuffer empty(FakePixelBuffer::filled(0, 0, kRed));
  empty.pixels.null_base = true;
  deliver(empty);
  EXPECT_EQ(picture(), kAllBlue);
  EXPECT_EQ(empty.pixels.locks, 1);
  EXPECT_EQ(empty.pixels.unlocks, 1);
}

// The streaming thread sleeps until the ring and then grabs: every frame
// copied rings once, after the copy and with the canvas free again; a
// dropped frame rings nothing.
TEST_F(WriterCopyRules, EveryFrameWrittenRingsOnceWithTheCanvasFree) {
  int rings = 0;
  std::vector<std::string> seen;
  ASSERT_TRUE(capturer->ring_on_change([&] {
    ++rings;
    seen = picture();
  }));
  FakeSampleBuffer idle(FakePixelBuffer::filled(8, 6, kRed));
  idle.status = 1;
  deliver(idle);
  FakeSampleBuffer unlockable(FakePixelBuffer::filled(8, 6, kRed));
  unlockable.pixels.lock_fails = true;
  deliver(unlockable);
  EXPECT_EQ(rings, 0);

  FakeSampleBuffer red(FakePixelBuffer::filled(8, 6, kRed));
  deliver(red);
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(seen, std::vector<std::string>(6, "RRRRRRRR"));
}

TEST_F(WriterCopyRules, GrabForcesAlphaWhateverTheFrameCarries) {
  FakeSampleBuffer red(FakePixelBuffer::filled(8, 6, 0x7FFF0000));  // alpha 0x7F
  deliver(red);
  const frame::Frame f = grab();
  for (std::size_t i = 3; i < f.pixels.size(); i += 4) ASSERT_EQ(f.pixels[i], 255);
}

TEST(WriterTest, RowsAndColumnsOutsideTheCanvasAreSkipped) {
  auto canvas = std::make_shared<Canvas>();
  canvas->shared.picture = frame::Frame::blank(4, 3);
  // A rectangle hanging over the right and bottom edges, and one above the top.
  Writer(canvas, 2, 1, 5, 5)
      .did_output_sample_buffer(*std::make_unique<FakeSampleBuffer>(FakePixelBuffer::filled(5, 5, kRed)),
                                pc::OutputType::Screen);
  Writer(canvas, 0, -2, 1, 3)
      .did_output_sample_buffer(*std::make_unique<FakeSampleBuffer>(FakePixelBuffer::filled(1, 3, kGreen)),
                                pc::OutputType::Screen);
  const frame::Frame& f = canvas->shared.picture;
  constexpr std::uint32_t opaque = 0xFF000000;  // what the writer copies, it makes opaque
  EXPECT_EQ(pixel(f, 0, 0), kGreen | opaque);  // only the third row of the green frame lands
  EXPECT_EQ(pixel(f, 0, 1), 0u);
  EXPECT_EQ(pixel(f, 1, 1), 0u);
  EXPECT_EQ(pixel(f, 2, 1), kRed | opaque);
  EXPECT_EQ(pixel(f, 3, 2), kRed | opaque);
  EXPECT_EQ(pixel(f, 1, 0), 0u);
  EXPECT_EQ(pixel(f, 3, 0), 0u);
}

// A stream writing its frames into the canvas itself: each display's
// writer offers exactly its rectangle; what a frame reports it changed is
// what the next grab reports, clipped to the display, and it rings once with
// the canvas free; a frame that changed nothing rings nothing and leaves
// grab_into with nothing to do.
TEST_F(MacCapturerTest, AStreamWritingInPlaceFillsOnlyItsDisplayAndReportsItsChanges) {
  displays({{0, 0, 4, 3}, {4, 0, 2, 2}});
  auto opened = open();
  ASSERT_TRUE(opened);
  MacCapturer& capturer = *opened.value();
  pc::FrameTarget* right = nullptr;
  {
    std::lock_guard lock(framework->streams[1]->mutex);
    right = framework->streams[1]->outputs.at(0).second->frame_target();
  }
  ASSERT_NE(right, nullptr);
  EXPECT_EQ(right->width(), 2u);
  EXPECT_EQ(right->height(), 2u);
  frame::Frame picture;
  ASSERT_TRUE(capturer.grab_into(picture));  // the first one is whole

  int rings = 0;
  frame::Frame seen;
  ASSERT_TRUE(capturer.ring_on_change([&] {
    ++rings;
    seen = capturer.grab().value();  // the canvas is free again
  }));
  right->write_frame([](const pc::FrameTarget::Pixels& to) {
    EXPECT_EQ(to.stride, 6u * 4);  // the canvas's rows
    EXPECT_EQ(to.width, 2u);
    // The display's top-right pixel, green; and a report reaching past it.
    std::uint8_t* p = to.data + 1 * 4;
    p[0] = 0, p[1] = 0xFF, p[2] = 0, p[3] = 0xFF;
    return std::vector<pc::DirtyRect>{{1, 0, 5, 1}};
  });
  EXPECT_EQ(rings, 1);
  EXPECT_EQ(pixel(seen, 5, 0), opaque(kGreen));
  EXPECT_EQ(pixel(seen, 4, 0), opaque(0));
  auto changes = capturer.grab_into(picture);
  ASSERT_TRUE(changes);
  EXPECT_FALSE(changes.value().everything);
  EXPECT_THAT(changes.value().rects, ElementsAre(frame::Rect{5, 0, 1, 1}));
  EXPECT_EQ(pixel(picture, 5, 0), opaque(kGreen));

  right->write_frame([](const pc::FrameTarget::Pixels&) { return std::vector<pc::DirtyRect>{}; });
  EXPECT_EQ(rings, 1);
  changes = capturer.grab_into(picture);
  ASSERT_TRUE(changes);
  EXPECT_TRUE(changes.value().rects.empty());
  EXPECT_FALSE(changes.value().everything);
}

TEST(WriterTest, ARectangleReachingPastTheCanvasIsNotOfferedToWriteInPlace) {
  auto canvas = std::make_shared<Canvas>();
  canvas->shared.picture = frame::Frame::blank(4, 3);
  EXPECT_NE(Writer(canvas, 0, 0, 4, 3).frame_target(), nullptr);
  EXPECT_EQ(Writer(canvas, 2, 1, 5, 5).frame_target(), nullptr);
  EXPECT_EQ(Writer(canvas, 0, -2, 1, 3).frame_target(), nullptr);
}

struct MacCapturerFailures : MacCapturerTest {
  void SetUp() override { displays({{0, 0, 1440, 900}, {1440, 0, 1920, 1080}}); }
};

TEST_F(MacCapturerFailures, FilterStreamOrStartFailingFailsTheWholeOpen) {
  struct Case {
    std::optional<std::size_t> FakeScreenCapture::*step;
    const char* text;
  };
  for (const Case c : {Case{&FakeScreenCapture::filter_fails_at, "filter: "},
                       Case{&FakeScreenCapture::stream_fails_at, "stream: "},
                       Case{&FakeScreenCapture::start_fails_at, "start: "}}) {
    framework = std::make_shared<FakeScreenCapture>();
    SetUp();
    (*framework).*c.step = 1;
    const auto opened = open();
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().display(),
              std::string("capture failed: ") + c.text + "FakeError: scripted failure");
    // The first display's stream had started: it is stopped and released.
    ASSERT_FALSE(framework->streams.empty());
    EXPECT_FALSE(framework->streams[0]->capturing);
    EXPECT_TRUE(framework->streams[0]->destroyed);
    for (const auto& s : framework->streams) EXPECT_TRUE(s->destroyed);
  }
}

TEST_F(MacCapturerFailures, ARefusedOutputLeavesThatDisplayBlack) {
  framework->output_fails_at = 0;
  auto opened = open();
  ASSERT_TRUE(opened);
  EXPECT_EQ(framework->streams[0]->output_count(), 0u);
  EXPECT_TRUE(framework->streams[0]->capturing);
  FakeSampleBuffer red(FakePixelBuffer::filled(823, 514, kRed));
  framework->streams[0]->deliver(red);
  EXPECT_EQ(pixel(opened.value()->grab().value(), 10, 10), opaque(0));
}

TEST_F(MacCapturerFailures, DestroyingTheCapturerStopsEveryStreamFirst) {
  framework->stop_fails_at = 0;  // ignored
  {
    auto opened = open();
    ASSERT_TRUE(opened);
    framework->calls.clear();
  }
  EXPECT_THAT(framework->calls, ElementsAre("stop 0", "stop 1", "release 0", "release 1"));
  for (const auto& s : framework->streams) {
    EXPECT_FALSE(s->capturing);
    EXPECT_EQ(s->stops, 1);
    EXPECT_EQ(s->output_count(), 0u);
  }
}

TEST_F(MacCapturerTest, AGrabNeverHoldsHalfOfADeliveredFrame) {
  displays({{0, 0, 64, 48}});
  auto opened = open();
  ASSERT_TRUE(opened);
  MacCapturer& capturer = *opened.value();
  std::atomic<bool> done{false};
  std::thread writer([&] {
    FakeSampleBuffer red(FakePixelBuffer::filled(64, 48, kRed));
    FakeSampleBuffer green(FakePixelBuffer::filled(64, 48, kGreen));
    for (int i = 0; !done; ++i) framework->streams[0]->deliver(i % 2 ? red : green);
  });
  for (int i = 0; i < 200; ++i) {
    const frame::Frame f = capturer.grab().value();
    const std::uint32_t first = pixel(f, 0, 0);
    ASSERT_EQ(pixel(f, 63, 47), first);
    ASSERT_EQ(pixel(f, 32, 24), first);
  }
  done = true;
  writer.join();
}

}  // namespace
}  // namespace zov_desktop::capture::macos
