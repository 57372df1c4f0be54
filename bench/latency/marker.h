#pragma once
// The window the pointer-latency benchmark watches: it repaints a 64 x 64
// marker whenever the pointer moves over it, in the colour of the spot the
// pointer moved to, as an application answers a hover or a drag. It lies
// above every other window (override-redirect, mapped last) and runs on its
// own thread and X connection.

#include <atomic>
#include <string>
#include <thread>

#include "support/desktop/desktop.h"

namespace zov_desktop::bench {

class Marker {
 public:
  static constexpr int kSpots = 4;
  struct Point {
    int x, y;
  };

  // Where the pointer goes for spot `k` (0 to kSpots - 1), on the screen,
  // well away from the marker, and the colour the marker then shows.
  static Point spot(int k);
  static test::desktop::Rgb colour(int k);
  // The middle of the marker on the screen.
  static Point centre();

  explicit Marker(const std::string& display);
  ~Marker();
  Marker(const Marker&) = delete;
  Marker& operator=(const Marker&) = delete;

 private:
  void run();

  void* display_;  // Xlib's Display, kept out of this header
  unsigned long window_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

}  // namespace zov_desktop::bench
