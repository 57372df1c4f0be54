// session_scene: paints one of the session benchmark's scenes on an X
// display at 30 frames a second until SIGINT or SIGTERM, for measuring a
// running agent from outside (scripts/session-cost). Each rectangle is a
// window of its own above the others (override-redirect, so no window
// manager moves it), as a video or a ticker would be.
//
//   session_scene still|tiles_1pct|scene_11pct [display]

#include <signal.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "scene.h"

namespace {

volatile sig_atomic_t stopping = 0;
void stop(int) { stopping = 1; }

}  // namespace

int main(int argc, char** argv) {
  using namespace zov_desktop::bench;
  Scene scene;
  if (argc < 2 || !scene_named(argv[1], scene)) {
    std::fprintf(stderr, "usage: %s still|tiles_1pct|scene_11pct [display]\n", argv[0]);
    return 2;
  }
  ::Display* display = XOpenDisplay(argc > 2 ? argv[2] : nullptr);
  if (!display) {
    std::fprintf(stderr, "session_scene: cannot open the display\n");
    return 1;
  }
  signal(SIGINT, stop);
  signal(SIGTERM, stop);
  const Film film(scene);
  std::vector<::Window> windows;
  for (const SceneRect& r : scene.rects) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const ::Window w = XCreateWindow(display, DefaultRootWindow(display), r.x, r.y, unsigned(r.w), unsigned(r.h), 0,
                                     CopyFromParent, InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, w);
    windows.push_back(w);
  }
  XSync(display, False);
  const auto frame = std::chrono::microseconds(1'000'000 / 30);
  auto next = std::chrono::steady_clock::now();
  for (std::size_t n = 0; !stopping; ++n) {
    const auto& pictures = film.frames[n % Film::kFrames];
    for (std::size_t i = 0; i < scene.rects.size(); ++i) put_picture(display, windows[i], pictures[i], scene.rects[i], 0, 0);
    next += frame;
    std::this_thread::sleep_until(next);
  }
  XCloseDisplay(display);
  return 0;
}
