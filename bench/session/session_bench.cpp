// What one viewer's session costs the agent on the real streaming path: a
// private Xvfb of 1920 x 1080 with a scripted scene, the X11 capture
// streams, the capturer, the streaming thread with its encoder, and the RFB
// bytes it puts into the link's outgoing queue, read by a Tight viewer that
// asks for the next update as soon as one has arrived (max_fps 30,
// max_long_side 1920, jpeg_quality 6).
//
// Scenes: nothing changing; 1 % of the tiles changing at 30 frames a
// second; a 640 x 360 photo-like area and a ticker line at 30 frames a
// second (about 11 % of the screen). Each runs for a fixed window; the
// figures are CPU seconds of the agent's threads (the process minus the
// scene painter and the viewer) per wall second and per frame painted,
// with updates and kilobytes a second the viewer received. The floor is
// measured in the same run: one memcpy of the changed area plus TurboJPEG
// alone on the changed rectangles, per painted frame.

#include <benchmark/benchmark.h>
#include <turbojpeg.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "capture/macos/mac_capturer.h"
#include "link/items.h"
#include "platform/capture/x11/x11_screen_capture.h"
#include "platform/input/fake/fake_event_services.h"
#include "stream/run.h"
#include "scene.h"
#include "support/x_server.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace zov_desktop;
using bench::Film;
using bench::Scene;
using Rect = bench::SceneRect;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kWidth = bench::kSceneWidth;
constexpr int kHeight = bench::kSceneHeight;
constexpr auto kWindow = 6s;
constexpr auto kSettle = 1500ms;
constexpr auto kFrame = std::chrono::microseconds(1'000'000 / 30);

double thread_cpu() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double process_cpu() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// One Xvfb for the whole run, its root a desktop-like picture.
class Desktop {
 public:
  Desktop() : server_(test::XServer::Options{kWidth, kHeight, 24, {}}) {
    ::Display* d = XOpenDisplay(server_.display().c_str());
    if (!d) throw std::runtime_error("no Xvfb");
    bench::put_picture(d, bench::background_picture(), {0, 0, kWidth, kHeight});
    XCloseDisplay(d);
  }

  const std::string& display() const { return server_.display(); }

 private:
  test::XServer server_;
};

Desktop& desktop() {
  static Desktop d;
  return d;
}

// Paints the scene's rectangles at 30 frames a second on its own thread
// and X connection until stopped; counts its own CPU time.
class Painter {
 public:
  Painter(const Scene& scene, const Film& film) : scene_(scene), film_(film) {
    thread_ = std::thread([this] { run(); });
  }
  ~Painter() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double cpu() const { return cpu_.load(); }
  std::uint64_t frames() const { return frames_.load(); }

 private:
  void run() {
    ::Display* d = XOpenDisplay(desktop().display().c_str());
    auto next = Clock::now();
    std::uint64_t n = 0;
    while (!stopping_ && d) {
      if (!scene_.rects.empty()) {
        const auto& pictures = film_.frames[n % Film::kFrames];
        for (std::size_t i = 0; i < scene_.rects.size(); ++i) bench::put_picture(d, pictures[i], scene_.rects[i]);
        frames_ = ++n;
      }
      cpu_ = thread_cpu();
      next += kFrame;
      std::this_thread::sleep_until(next);
    }
    cpu_ = thread_cpu();
    if (d) XCloseDisplay(d);
  }

  const Scene& scene_;
  const Film& film_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::atomic<double> cpu_{0};
  std::atomic<std::uint64_t> frames_{0};
};

// The viewer's side of the relay: reads the stream's binary messages, walks
// the RFB bytes far enough to know where each update ends, and asks for the
// next incremental update at once.
class Viewer {
 public:
  Viewer(link::OutgoingReceiver out, stream::CommandSender commands) : out_(std::move(out)), commands_(std::move(commands)) {
    thread_ = std::thread([this] { run(); });
  }
  ~Viewer() { stop(); }
  void stop() {
    stopping_ = true;
    if (thread_.joinable()) thread_.join();
  }
  double cpu() const { return cpu_.load(); }
  std::uint64_t updates() const { return updates_.load(); }
  std::uint64_t bytes() const { return bytes_.load(); }

 private:
  static std::vector<std::uint8_t> request(bool incremental) {
    return {3, std::uint8_t(incremental ? 1 : 0), 0, 0, 0, 0, 0x07, 0x80, 0x04, 0x38};
  }

  void run() {
    // Version 3.8, security None, shared; Tight, Raw and DesktopSize; a
    // first full request.
    static constexpr std::uint8_t kHello[] = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1,
                                              2, 0, 0, 3, 0, 0, 0, 7, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0x21,
                                              3, 0, 0, 0, 0, 0, 0x07, 0x80, 0x04, 0x38};
    const std::vector<std::uint8_t> hello(std::begin(kHello), std::end(kHello));
    commands_.send(stream::Command::data(hello));
    handshake_left_ = 12 + 2 + 4 + 24 + 15;  // greeting, security, result, ServerInit with the name
    while (!stopping_) {
      auto item = out_.try_receive();
      cpu_ = thread_cpu();
      if (!item) {
        std::this_thread::sleep_for(200us);
        continue;
      }
      if (auto* binary = std::get_if<link::Outgoing::Binary>(&item->value)) {
        bytes_ += binary->bytes.size();
        feed(binary->bytes);
      }
      cpu_ = thread_cpu();
    }
    cpu_ = thread_cpu();
  }

  void feed(const std::vector<std::uint8_t>& bytes) {
    buffer_.insert(buffer_.end(), bytes.begin(), bytes.end());
    std::size_t at = 0;
    if (handshake_left_ > 0) {
      const std::size_t take = std::min(handshake_left_, buffer_.size());
      handshake_left_ -= take;
      at = take;
    }
    for (;;) {
      const std::size_t used = update_length(at);
      if (used == 0) break;
      at += used;
      ++updates_;
      commands_.send(stream::Command::data(request(true)));
    }
    buffer_.erase(buffer_.begin(), buffer_.begin() + std::ptrdiff_t(at));
  }

  // The length of the whole update starting at `at`, 0 when incomplete.
  std::size_t update_length(std::size_t at) const {
    const std::size_t n = buffer_.size();
    auto u16 = [&](std::size_t i) { return std::size_t(buffer_[i]) << 8 | buffer_[i + 1]; };
    if (n < at + 4) return 0;
    const std::size_t rects = u16(at + 2);
    std::size_t p = at + 4;
    for (std::size_t r = 0; r < rects; ++r) {
      if (n < p + 12) return 0;
      const std::size_t w = u16(p + 4), h = u16(p + 6);
      const std::int32_t encoding = std::int32_t(std::uint32_t(u16(p + 8)) << 16 | std::uint32_t(u16(p + 10)));
      p += 12;
      if (encoding == 0) {
        p += w * h * 4;
      } else if (encoding == 7) {
        if (n < p + 1) return 0;
        const std::uint8_t control = buffer_[p++];
        if (control == 0x80) {
          p += 3;
        } else if (control == 0x00 && w * h * 3 < 12) {
          p += w * h * 3;
        } else {
          std::size_t len = 0;
          for (int k = 0; k < 3; ++k) {
            if (n < p + 1) return 0;
            const std::uint8_t b = buffer_[p++];
            len |= std::size_t(b & (k < 2 ? 0x7f : 0xff)) << (7 * k);
            if (k < 2 && !(b & 0x80)) break;
          }
          p += len;
        }
      }
      if (p > n) return 0;
    }
    return p - at;
  }

  link::OutgoingReceiver out_;
  stream::CommandSender commands_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  std::vector<std::uint8_t> buffer_;
  std::size_t handshake_left_ = 0;
  std::atomic<double> cpu_{0};
  std::atomic<std::uint64_t> updates_{0};
  std::atomic<std::uint64_t> bytes_{0};
};

// The floor for one painted frame of `scene`: a memcpy of the changed area
// and TurboJPEG at quality 60 on the changed rectangles, in CPU seconds.
double floor_per_frame(const Scene& scene, const Film& film) {
  if (scene.rects.empty()) return 0;
  tjhandle tj = tjInitCompress();
  unsigned long capacity = tjBufSize(kWidth, kHeight, TJSAMP_444);
  unsigned char* jpeg = tjAlloc(int(capacity));
  std::vector<std::uint8_t> to(std::size_t{kWidth} * kHeight * 4);
  constexpr int kRounds = 60;
  const double start = thread_cpu();
  for (int round = 0; round < kRounds; ++round) {
    const auto& pictures = film.frames[std::size_t(round) % Film::kFrames];
    for (std::size_t i = 0; i < scene.rects.size(); ++i) {
      const Rect& r = scene.rects[i];
      const std::uint8_t* from = pictures[i].data();
      for (int y = 0; y < r.h; ++y) {
        std::memcpy(to.data() + (std::size_t(r.y + y) * kWidth + r.x) * 4, from + std::size_t(y) * r.w * 4,
                    std::size_t(r.w) * 4);
      }
      unsigned long size = capacity;
      tjCompress2(tj, from, r.w, r.w * 4, r.h, TJPF_BGRX, &jpeg, &size, TJSAMP_420, 60,
                  TJFLAG_NOREALLOC | TJFLAG_FASTDCT);
      benchmark::DoNotOptimize(jpeg);
    }
    benchmark::ClobberMemory();
  }
  const double per_frame = (thread_cpu() - start) / kRounds;
  tjFree(jpeg);
  tjDestroy(tj);
  return per_frame;
}

std::unique_ptr<capture::Capturer> open_capturer(std::uint32_t side) {
  capture::macos::MacCapturer::System on{std::make_shared<platform::capture::x11::X11ScreenCapture>(desktop().display()),
                                         [] { return permissions::Missing{}; }};
  auto opened = capture::macos::MacCapturer::open(side, on);
  if (!opened) throw std::runtime_error(opened.error().display());
  return std::move(opened).value();
}

void BM_Session(benchmark::State& state, Scene (*make)()) {
  const Scene scene = make();
  const Film film(scene);
  desktop();
  for (auto _ : state) {
    stream::System system{[](std::uint32_t side) -> capture::Expected<std::unique_ptr<capture::Capturer>> {
                            return open_capturer(side);
                          },
                          [] { return std::make_shared<platform::input::fake::FakeEventServices>(); }};
    auto [out_tx, out] = runtime::bounded<link::Outgoing>(link::kOutgoingCapacity);
    auto [end_tx, ends] = runtime::unbounded<stream::StreamEnd>();
    auto [reply_tx, reply] = runtime::oneshot<stream::StartReply>();
    auto [commands, cmd_rx] = stream::command_queue();
    protocol::Capture settings;
    settings.max_fps = 30;
    settings.max_long_side = 1920;
    settings.jpeg_quality = 6;
    std::thread streamer(stream::run, settings, std::move(cmd_rx), std::move(out_tx), std::move(end_tx),
                         std::move(reply_tx), std::move(system));
    while (!reply.try_receive()) std::this_thread::sleep_for(1ms);
    commands.send(stream::Command::start());

    Viewer viewer(std::move(out), commands);
    Painter painter(scene, film);
    std::this_thread::sleep_for(kSettle);  // the first full update and the scene under way

    const double cpu0 = process_cpu() - painter.cpu() - viewer.cpu() - thread_cpu();
    const auto updates0 = viewer.updates();
    const auto bytes0 = viewer.bytes();
    const auto frames0 = painter.frames();
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(kWindow);
    const double cpu1 = process_cpu() - painter.cpu() - viewer.cpu() - thread_cpu();
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    const auto updates = viewer.updates() - updates0;
    const auto bytes = viewer.bytes() - bytes0;
    const auto frames = painter.frames() - frames0;

    painter.stop();
    commands.send(stream::Command::stop());
    streamer.join();
    viewer.stop();

    const double cpu = cpu1 - cpu0;
    const double floor = floor_per_frame(scene, film);
    state.SetIterationTime(wall);
    state.counters["cpu_s_per_s"] = cpu / wall;
    state.counters["updates_per_s"] = double(updates) / wall;
    state.counters["KB_per_s"] = double(bytes) / 1024.0 / wall;
    if (frames > 0) {
      state.counters["cpu_ms_per_frame"] = cpu / double(frames) * 1e3;
      state.counters["floor_ms_per_frame"] = floor * 1e3;
      state.counters["x_floor"] = floor > 0 ? cpu / double(frames) / floor : 0;
    }
  }
}

BENCHMARK_CAPTURE(BM_Session, still, bench::still_scene)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Session, tiles_1pct, bench::one_percent_scene)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_CAPTURE(BM_Session, scene_11pct, bench::photo_and_ticker_scene)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
