// The capture framework on X11, against a private Xvfb: displays, grabs of
// a known picture at the configured scale, damage-driven updates, the
// cursor, idle cost, refused visuals and X errors that must not end the
// process.

#include "platform/capture/x11/x11_screen_capture.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "frame/blit.h"
#include "platform/capture/x11/frame_collector.h"
#include "support/x_server.h"
#include "support/xephyr/root_painter.h"

#include <X11/Xlib.h>  // last: Xlib's macros clash with other headers
#include <X11/extensions/XTest.h>

namespace zov_desktop::platform::capture::x11 {
namespace {

using namespace std::chrono_literals;

StreamConfiguration configuration(std::uint32_t w, std::uint32_t h, bool cursor) {
  StreamConfiguration c;
  c.width = w;
  c.height = h;
  c.pixel_format = kPixelFormat32BGRA;
  c.shows_cursor = cursor;
  c.scales_to_fit = true;
  c.minimum_frame_interval = {1, 30};
  c.queue_depth = 3;
  return c;
}

// Blue, green and red of every pixel equal; alpha is not compared.
bool same_colours(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); i += 4) {
    if (a[i] != b[i] || a[i + 1] != b[i + 1] || a[i + 2] != b[i + 2]) return false;
  }
  return true;
}

std::vector<std::uint8_t> scaled(const std::vector<std::uint8_t>& picture, std::uint32_t w,
                                 std::uint32_t h, std::uint32_t dw, std::uint32_t dh) {
  frame::Frame out = frame::Frame::blank(dw, dh);
  frame::blit_scaled(picture.data(), w, h, std::size_t{w} * 4, out, 0, 0, dw, dh);
  return out.pixels;
}

void fill(std::vector<std::uint8_t>& picture, int width, int x, int y, int w, int h, std::uint32_t rgb) {
  for (int r = y; r < y + h; ++r) {
    for (int c = x; c < x + w; ++c) {
      std::uint8_t* p = picture.data() + (std::size_t(r) * width + c) * 4;
      p[0] = rgb & 0xFF;
      p[1] = (rgb >> 8) & 0xFF;
      p[2] = (rgb >> 16) & 0xFF;
    }
  }
}

struct Started {
  std::unique_ptr<Stream> stream;
  FrameCollector* frames = nullptr;
};

// In place: the output offers a picture of the configured size to write
// the frames into.
Started start(X11ScreenCapture& capture, const DisplayInfo& display, const StreamConfiguration& config,
              bool in_place = false) {
  auto filter = capture.make_filter(display, {});
  EXPECT_TRUE(filter);
  auto stream = capture.make_stream(filter.value(), config);
  EXPECT_TRUE(stream);
  auto collector = in_place ? std::make_unique<FrameCollector>(config.width, config.height)
                            : std::make_unique<FrameCollector>();
  Started started{std::move(stream).value(), collector.get()};
  EXPECT_FALSE(started.stream->add_stream_output(std::move(collector), OutputType::Screen));
  const auto error = started.stream->start_capture();
  EXPECT_FALSE(error) << error->render();
  return started;
}

struct XvfbCapture : ::testing::Test {
  test::XServer server{test::XServer::Options{1280, 720, 24, {}}};
  X11ScreenCapture capture{server.display()};
  test::RootPainter painter{server.display()};
  std::vector<std::uint8_t> pattern = test::test_pattern(1280, 720);

  DisplayInfo only_display() {
    auto content = capture.shareable_content(false, false);
    EXPECT_TRUE(content) << content.error().render();
    EXPECT_EQ(content.value().displays.size(), 1u);
    return content.value().displays.at(0);
  }
};

// Frames at the monitor's own size go out as samples, or are written into
// the output's picture when it offers one: both ways must show the same.
struct BothWays : XvfbCapture, ::testing::WithParamInterface<bool> {
  bool in_place() const { return GetParam(); }
  Started start(const DisplayInfo& display, const StreamConfiguration& config) {
    return x11::start(capture, display, config, in_place());
  }
};

INSTANTIATE_TEST_SUITE_P(Delivered, BothWays, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? std::string("InPlace") : std::string("AsSamples");
                         });

TEST_F(XvfbCapture, OneMonitorIsOneDisplayInPixels) {
  const DisplayInfo display = only_display();
  EXPECT_EQ(display.frame, (Rect{0, 0, 1280, 720}));
}

TEST(X11CaptureTest, AnUnreachableServerIsAContentError) {
  X11ScreenCapture capture(":not-a-display");
  const auto content = capture.shareable_content(false, false);
  ASSERT_FALSE(content);
  EXPECT_EQ(content.error().kind, "XOpenDisplay");
  EXPECT_NE(content.error().render().find(":not-a-display"), std::string::npos);
}

TEST_F(XvfbCapture, APatternIsGrabbedAtTheConfiguredScaleAndFollowsChanges) {
  painter.warp_pointer(1279, 719);
  painter.put(0, 0, 1280, 720, pattern);
  // 1280 x 720 into 800 x 450: boxes of one and two pixels on each axis.
  Started s = start(capture, only_display(), configuration(800, 450, false));
  auto expected = scaled(pattern, 1280, 720, 800, 450);
  EXPECT_TRUE(s.frames->wait_for([&](const Copied& f) {
    return f.width == 800 && f.height == 450 && same_colours(f.pixels, expected);
  }));

  // A small change reaches the frame through damage, redone only there.
  painter.fill(101, 203, 57, 31, 0xC03010);
  fill(pattern, 1280, 101, 203, 57, 31, 0xC03010);
  expected = scaled(pattern, 1280, 720, 800, 450);
  EXPECT_TRUE(s.frames->wait_for([&](const Copied& f) { return same_colours(f.pixels, expected); }));
  EXPECT_FALSE(s.stream->stop_capture());
  EXPECT_TRUE(s.stream->stop_capture());  // not capturing any more
}

// A line near the top and a block near the bottom changing together are
// read and reported as two rectangles, not as the band of rows between
// them; what is delivered is still the whole picture.
TEST_P(BothWays, FarApartChangesAreReportedAsTheirOwnRectangles) {
  painter.warp_pointer(1279, 719);
  painter.put(0, 0, 1280, 720, pattern);
  for (const auto& [w, h] : {std::pair<std::uint32_t, std::uint32_t>{1280, 720}, {800, 450}}) {
    Started s = start(only_display(), configuration(w, h, false));
    auto expected = w == 1280 ? pattern : scaled(pattern, 1280, 720, w, h);
    ASSERT_TRUE(s.frames->wait_for([&](const Copied& f) { return same_colours(f.pixels, expected); }));
    s.frames->take_dirty();

    const std::uint32_t colour = w == 1280 ? 0x20A040 : 0x4020A0;
    painter.fill(300, 20, 600, 16, colour);
    painter.fill(500, 600, 200, 90, colour);
    fill(pattern, 1280, 300, 20, 600, 16, colour);
    fill(pattern, 1280, 500, 600, 200, 90, colour);
    expected = w == 1280 ? pattern : scaled(pattern, 1280, 720, w, h);
    EXPECT_TRUE(s.frames->wait_for([&](const Copied& f) { return same_colours(f.pixels, expected); }));
    const auto dirty = s.frames->take_dirty();
    EXPECT_FALSE(dirty.empty());
    double area = 0;
    for (const DirtyRect& d : dirty) {
      area += d.width * d.height;
      // Nothing between the two changes, nor beside them, was reported.
      const double mid_y = 300.0 * h / 720, left_x = 100.0 * w / 1280;
      EXPECT_FALSE(d.y <= mid_y && mid_y < d.y + d.height) << w << ": " << d.x << "," << d.y << " " << d.width << "x" << d.height;
      EXPECT_FALSE(d.x <= left_x && left_x < d.x + d.width) << w;
    }
    EXPECT_LT(area, 0.2 * w * h) << w;
  }
}

TEST_P(BothWays, AtItsOwnSizeTheDisplayIsCopiedAsItIs) {
  painter.warp_pointer(1279, 719);
  painter.put(0, 0, 1280, 720, pattern);
  Started s = start(only_display(), configuration(1280, 720, false));
  EXPECT_TRUE(s.frames->wait_for([&](const Copied& f) { return same_colours(f.pixels, pattern); }));
  if (in_place()) {
    // Written over a picture whose alpha bytes were all 0.
    EXPECT_TRUE(s.frames->wait_for([](const Copied& f) {
      for (std::size_t i = 3; i < f.pixels.size(); i += 4) {
        if (f.pixels[i] != 255) return false;
      }
      return true;
    })) << "pixels written in place are opaque";
  }
}

// A frame of 1280 x 720 that is `pattern` everywhere outside the pointer's
// neighbourhood at (px, py) and something else inside it: the cursor.
std::function<bool(const Copied&)> cursor_drawn_at(const std::vector<std::uint8_t>& pattern, int px, int py) {
  return [&pattern, px, py](const Copied& f) {
    bool differs = false;
    for (int y = 0; y < 720; ++y) {
      for (int x = 0; x < 1280; ++x) {
        const std::size_t i = (std::size_t(y) * 1280 + x) * 4;
        const bool same = f.pixels[i] == pattern[i] && f.pixels[i + 1] == pattern[i + 1] &&
                          f.pixels[i + 2] == pattern[i + 2];
        const bool near = std::abs(x - px) < 40 && std::abs(y - py) < 40;
        if (!same && !near) return false;
        if (!same) differs = true;
      }
    }
    return differs;
  };
}

TEST_P(BothWays, TheCursorIsDrawnInAndFollowsThePointer) {
  painter.put(0, 0, 1280, 720, pattern);
  painter.warp_pointer(400, 300);
  Started s = start(only_display(), configuration(1280, 720, true));
  EXPECT_TRUE(s.frames->wait_for(cursor_drawn_at(pattern, 400, 300)));
  painter.warp_pointer(900, 500);  // no damage: the old spot is restored from memory
  EXPECT_TRUE(s.frames->wait_for(cursor_drawn_at(pattern, 900, 500)));
}

// A client moving the pointer as the viewer's input does, through XTest.
struct XTestPointer {
  explicit XTestPointer(const std::string& name) : display(XOpenDisplay(name.c_str())) {}
  ~XTestPointer() {
    if (display) XCloseDisplay(display);
  }
  void move(int x, int y) {
    XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
    XSync(display, False);
  }
  // An invisible window over the whole screen that takes the pointer's
  // motion, as application windows do: none of it reaches the root.
  void cover_with_motion_window() {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PointerMotionMask;
    XMapWindow(display, XCreateWindow(display, DefaultRootWindow(display), 0, 0, 1280, 720, 0, 0, InputOnly,
                                      CopyFromParent, CWEventMask, &attributes));
    XSync(display, False);
  }
  ::Display* display;
};

// The viewer's pointer motion moves the cursor in the frames, on the bare
// root and over windows alike.
TEST_P(BothWays, TheCursorFollowsXTestMotion) {
  for (const bool covered : {false, true}) {
    SCOPED_TRACE(covered ? "over a window" : "over the root");
    painter.put(0, 0, 1280, 720, pattern);
    XTestPointer pointer(server.display());
    ASSERT_TRUE(pointer.display);
    pointer.move(400, 300);
    if (covered) pointer.cover_with_motion_window();
    Started s = start(only_display(), configuration(1280, 720, true));
    ASSERT_TRUE(s.frames->wait_for(cursor_drawn_at(pattern, 400, 300)));
    pointer.move(900, 500);
    EXPECT_TRUE(s.frames->wait_for(cursor_drawn_at(pattern, 900, 500)));
    pointer.move(150, 600);
    EXPECT_TRUE(s.frames->wait_for(cursor_drawn_at(pattern, 150, 600)));
  }
}

// Context switches of this process's one capture thread so far.
std::uint64_t capture_thread_switches() {
  std::uint64_t switches = 0;
  int threads = 0;
  for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (name != "zov-capture") continue;
    ++threads;
    std::ifstream status(task.path() / "status");
    for (std::string line; std::getline(status, line);) {
      std::istringstream fields(line);
      std::string key;
      std::uint64_t count = 0;
      if (fields >> key >> count && key.find("ctxt_switches") != std::string::npos) switches += count;
    }
  }
  EXPECT_EQ(threads, 1);
  return switches;
}

// On a screen where nothing happens the capture thread sleeps until the
// server reports something, instead of waking every frame interval; it
// still wakes for damage and for pointer motion.
TEST_F(XvfbCapture, AnIdleDesktopLetsTheCaptureThreadSleep) {
  painter.put(0, 0, 1280, 720, pattern);
  XTestPointer pointer(server.display());
  ASSERT_TRUE(pointer.display);
  pointer.move(400, 300);
  Started s = start(capture, only_display(), configuration(1280, 720, true));
  ASSERT_TRUE(s.frames->wait_for(cursor_drawn_at(pattern, 400, 300)));
  std::this_thread::sleep_for(300ms);  // the first frames settle
  const std::uint64_t before = capture_thread_switches();
  std::this_thread::sleep_for(1s);  // 30 frame intervals
  EXPECT_LT(capture_thread_switches() - before, 3u);

  painter.fill(700, 100, 50, 40, 0x3060C0);
  fill(pattern, 1280, 700, 100, 50, 40, 0x3060C0);
  EXPECT_TRUE(s.frames->wait_for(cursor_drawn_at(pattern, 400, 300)));
  pointer.move(1000, 200);
  EXPECT_TRUE(s.frames->wait_for(cursor_drawn_at(pattern, 1000, 200)));
}

// A flush reads a change at once, though the stream's own next frame is
// many seconds away, and returns once it has reached the output; with
// nothing changed it delivers nothing. Afterwards the own frames still keep
// their interval.
TEST_P(BothWays, AFlushBringsAChangeAtOnceAndTheOwnFramesKeepTheirInterval) {
  painter.put(0, 0, 1280, 720, pattern);
  StreamConfiguration slow = configuration(1280, 720, false);
  slow.minimum_frame_interval = {30, 1};
  Started s = start(only_display(), slow);
  ASSERT_TRUE(s.frames->wait_for([&](const Copied& f) { return same_colours(f.pixels, pattern); }));

  for (const std::uint32_t rgb : {0x3060C0u, 0xC06030u}) {
    painter.fill(700, 100, 50, 40, rgb);
    fill(pattern, 1280, 700, 100, 50, 40, rgb);
    const std::size_t before = s.frames->count();
    s.stream->flush();
    EXPECT_EQ(s.frames->count(), before + 1);
    EXPECT_TRUE(s.frames->wait_for([&](const Copied& f) { return same_colours(f.pixels, pattern); }, 0s));
    s.stream->flush();
    EXPECT_EQ(s.frames->count(), before + 1) << "nothing changed: no frame";
  }
  const std::size_t before = s.frames->count();
  painter.fill(100, 500, 30, 30, 0x10E010);
  std::this_thread::sleep_for(1s);
  EXPECT_EQ(s.frames->count(), before) << "the change waits for the own frame, 30 s after the last flush";
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST_F(XvfbCapture, AnIdleDesktopCostsNoGrabs) {
  painter.put(0, 0, 1280, 720, pattern);
  painter.warp_pointer(640, 360);
  Started s = start(capture, only_display(), configuration(800, 450, true));
  ASSERT_TRUE(s.frames->wait_for([](const Copied&) { return true; }));
  std::this_thread::sleep_for(500ms);  // let the first frames settle
  const std::size_t before = s.frames->count();
  const double cpu_before = cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  const double cpu = cpu_seconds() - cpu_before;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  EXPECT_EQ(s.frames->count(), before);
  const double percent = 100.0 * cpu / wall;
  std::printf("idle capture: %.3f %% of one core over %.1f s (process CPU)\n", percent, wall);
  RecordProperty("idle_cpu_percent", std::to_string(percent));
}

TEST_P(BothWays, AMonitorOutsideTheScreenDropsFramesInsteadOfEndingTheProcess) {
  // As when a monitor goes away between listing and grabbing.
  const DisplayInfo gone{7, Rect{1000, 500, 800, 600}};
  Started s = start(gone, configuration(800, 600, true));
  std::this_thread::sleep_for(700ms);
  EXPECT_EQ(s.frames->count(), 0u);
  EXPECT_FALSE(s.stream->stop_capture());
}

TEST(X11CaptureTest, ALostServerStopsTheFramesNotTheProcess) {
  for (const bool in_place : {false, true}) {
    SCOPED_TRACE(in_place ? "in place" : "as samples");
    auto server = std::make_unique<test::XServer>();
    X11ScreenCapture capture(server->display());
    auto content = capture.shareable_content(false, false);
    ASSERT_TRUE(content);
    const DisplayInfo display = content.value().displays.at(0);
    // Scaled as samples; at the monitor's own size in place.
    const StreamConfiguration config =
        in_place ? configuration(std::uint32_t(display.frame.width), std::uint32_t(display.frame.height), true)
                 : configuration(320, 180, true);
    Started s = start(capture, display, config, in_place);
    ASSERT_TRUE(s.frames->wait_for([](const Copied&) { return true; }));
    server.reset();
    std::this_thread::sleep_for(500ms);
    const std::size_t frames = s.frames->count();
    std::this_thread::sleep_for(300ms);
    EXPECT_EQ(s.frames->count(), frames);
    EXPECT_FALSE(s.stream->stop_capture());
  }
}

TEST(X11CaptureTest, OtherVisualsThanBgrxAreRefusedAtStart) {
  test::XServer server(test::XServer::Options{640, 480, 16, {}});
  X11ScreenCapture capture(server.display());
  auto content = capture.shareable_content(false, false);
  ASSERT_TRUE(content);
  auto filter = capture.make_filter(content.value().displays.at(0), {});
  auto stream = capture.make_stream(filter.value(), configuration(640, 480, true));
  ASSERT_TRUE(stream);
  const auto error = stream.value()->start_capture();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, "unsupported visual");
  EXPECT_NE(error->details.find("depth 16"), std::string::npos) << error->details;
}

TEST_F(XvfbCapture, AWrongPixelFormatOrSizeIsRefusedAtStart) {
  auto filter = capture.make_filter(only_display(), {});
  StreamConfiguration wrong_format = configuration(640, 360, false);
  wrong_format.pixel_format = 0x34323076;  // '420v'
  auto stream = capture.make_stream(filter.value(), wrong_format);
  auto error = stream.value()->start_capture();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->render(), "unsupported pixel format: 0x34323076");
  stream = capture.make_stream(filter.value(), configuration(0, 360, false));
  error = stream.value()->start_capture();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind, "invalid size");
}

}  // namespace
}  // namespace zov_desktop::platform::capture::x11
