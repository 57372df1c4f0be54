// session_scene: paints one of the session benchmark's scenes on an X
// display at 30 frames a second until SIGINT or SIGTERM, for measuring a
// running agent from outside (scripts/session-cost).
//
//   session_scene still|tiles_1pct|scene_11pct|scroll [display]

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "scene.h"

namespace {

volatile sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

}  // namespace

int main(int argc, char** argv) {
  using namespace zov_desktop::bench;
  Scene scene;
  if (argc < 2 || !scene_named(argv[1], scene)) {
    std::fprintf(stderr, "usage: %s still|tiles_1pct|scene_11pct|scroll [display]\n", argv[0]);
    return 2;
  }
  ::Display* display = XOpenDisplay(argc > 2 ? argv[2] : nullptr);
  if (!display) {
    std::fprintf(stderr, "session_scene: cannot open the display\n");
    return 1;
  }
  signal(SIGINT, stop);
  signal(SIGTERM, stop);
  {
    ScenePainter painter(display, scene);
    const auto frame = std::chrono::microseconds(1'000'000 / 30);
    auto next = std::chrono::steady_clock::now();
    for (std::size_t n = 0; !stopping; ++n) {
      painter.paint(n);
      next += frame;
      std::this_thread::sleep_until(next);
    }
  }
  XCloseDisplay(display);
  return 0;
}
