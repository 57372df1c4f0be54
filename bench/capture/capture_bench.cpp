// Screen capture on X11 against a private Xvfb of 1920 x 1080: one grab of
// the whole screen through shared memory, the same into a picture kept
// elsewhere (as a stream writing into the capturer's canvas), the grab followed by the box
// scaling to 1280 x 720 (the default "max_long_side"), the scaling alone,
// the reference scaler for comparison, the capturer's grab of its canvas,
// and one memcpy of a 1920 x 1080 frame as the yardstick of the same run.

#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "capture/macos/mac_capturer.h"
#include "frame/blit.h"
#include "platform/capture/x11/box_scaler.h"
#include "platform/capture/x11/connection.h"
#include "platform/capture/x11/grabber.h"
#include "platform/capture/x11/x11_screen_capture.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace zov_desktop;
namespace x11 = platform::capture::x11;

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;

// One Xvfb for the whole run, its root painted with a busy picture.
const std::string& server_display() {
  static const auto server = [] {
    auto s = std::make_unique<test::XServer>(test::XServer::Options{kWidth, kHeight, 24, {}});
    ::Display* d = XOpenDisplay(s->display().c_str());
    if (!d) throw std::runtime_error("no Xvfb");
    const int screen = DefaultScreen(d);
    std::vector<char> pixels(std::size_t{kWidth} * kHeight * 4);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<char>((i * 2654435761u) >> 13);
    XImage* image = XCreateImage(d, DefaultVisual(d, screen), 24, ZPixmap, 0, pixels.data(), kWidth,
                                 kHeight, 32, kWidth * 4);
    XPutImage(d, RootWindow(d, screen), DefaultGC(d, screen), image, 0, 0, 0, 0, kWidth, kHeight);
    image->data = nullptr;
    XDestroyImage(image);
    XSync(d, False);
    XCloseDisplay(d);
    return s;
  }();
  return server->display();
}

struct Screen {
  std::unique_ptr<x11::Connection> connection;
  std::unique_ptr<x11::Grabber> grabber;
  explicit Screen(x11::Grabber::Picture picture = x11::Grabber::Picture::Own) {
    std::string why;
    connection = x11::Connection::open(server_display(), why);
    if (!connection) throw std::runtime_error(why);
    grabber = x11::Grabber::create(*connection, {0, 0, kWidth, kHeight}, why, picture);
    if (!grabber) throw std::runtime_error(why);
  }
};

void BM_Memcpy1920x1080(benchmark::State& state) {
  std::vector<std::uint8_t> from(std::size_t{kWidth} * kHeight * 4, 1);
  std::vector<std::uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(from.size()));
}
BENCHMARK(BM_Memcpy1920x1080);

void BM_Grab1920x1080(benchmark::State& state) {
  Screen screen;
  for (auto _ : state) {
    if (!screen.grabber->grab_rows(0, kHeight)) state.SkipWithError("grab failed");
    benchmark::DoNotOptimize(screen.grabber->pixels());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 4);
  state.SetLabel(screen.grabber->shared_memory() ? "MIT-SHM" : "GetImage");
}
BENCHMARK(BM_Grab1920x1080);

// The whole screen read into a picture kept elsewhere (the capturer's
// canvas), as a stream writing in place does: through the small scratch in
// bands, copied into place and made opaque.
void BM_GrabInto1920x1080(benchmark::State& state) {
  Screen screen(x11::Grabber::Picture::Callers);
  std::vector<std::uint8_t> canvas(std::size_t{kWidth} * kHeight * 4);
  for (auto _ : state) {
    bool complete = false;
    screen.grabber->grab_rect_into({0, 0, kWidth, kHeight}, canvas.data(), std::size_t{kWidth} * 4, complete);
    if (!complete) state.SkipWithError("grab failed");
    benchmark::DoNotOptimize(canvas.data());
  }
  state.SetBytesProcessed(std::int64_t(state.iterations()) * kWidth * kHeight * 4);
}
BENCHMARK(BM_GrabInto1920x1080);

void BM_GrabScaledTo1280x720(benchmark::State& state) {
  Screen screen;
  x11::BoxScaler scaler(kWidth, kHeight, 1280, 720);
  std::vector<std::uint8_t> out(std::size_t{1280} * 720 * 4);
  for (auto _ : state) {
    if (!screen.grabber->grab_rows(0, kHeight)) state.SkipWithError("grab failed");
    scaler.scale_all(screen.grabber->pixels(), screen.grabber->stride(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_GrabScaledTo1280x720);

void BM_ScaleTo1280x720(benchmark::State& state) {
  Screen screen;
  screen.grabber->grab_rows(0, kHeight);
  x11::BoxScaler scaler(kWidth, kHeight, 1280, 720);
  std::vector<std::uint8_t> out(std::size_t{1280} * 720 * 4);
  for (auto _ : state) {
    scaler.scale_all(screen.grabber->pixels(), screen.grabber->stride(), out.data());
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_ScaleTo1280x720);

void BM_ReferenceBlitScaledTo1280x720(benchmark::State& state) {
  Screen screen;
  screen.grabber->grab_rows(0, kHeight);
  frame::Frame out = frame::Frame::blank(1280, 720);
  for (auto _ : state) {
    frame::blit_scaled(screen.grabber->pixels(), kWidth, kHeight, screen.grabber->stride(), out, 0, 0,
                       1280, 720);
    benchmark::DoNotOptimize(out.pixels.data());
  }
}
BENCHMARK(BM_ReferenceBlitScaledTo1280x720);

// What the streaming thread pays per update: a copy of the 1280 x 720
// canvas with alpha set, while the X11 stream keeps it filled.
void BM_CapturerGrab1280x720(benchmark::State& state) {
  capture::macos::MacCapturer::System system{
      std::make_shared<x11::X11ScreenCapture>(server_display()), [] { return permissions::Missing{}; }};
  auto opened = capture::macos::MacCapturer::open(1280, system);
  if (!opened) {
    state.SkipWithError(opened.error().display().c_str());
    return;
  }
  for (auto _ : state) {
    auto frame = opened.value()->grab();
    benchmark::DoNotOptimize(frame.value().pixels.data());
  }
}
BENCHMARK(BM_CapturerGrab1280x720);

}  // namespace

BENCHMARK_MAIN();
