#pragma once
// Scripted scenes on a 1920 x 1080 X screen, painted at 30 frames a second:
// nothing; 1 % of the 64 x 64 tiles; a 640 x 360 photo-like area and a
// ticker line (about 11 % of the screen). Shared by the session benchmark
// and the session_scene painter.

#include <cstdint>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace zov_desktop::bench {

inline constexpr int kSceneWidth = 1920;
inline constexpr int kSceneHeight = 1080;

struct SceneRect {
  int x, y, w, h;
};

// What the painter changes each frame.
struct Scene {
  const char* name;
  std::vector<SceneRect> rects;
};

Scene still_scene();
Scene one_percent_scene();
Scene photo_and_ticker_scene();
// "still", "tiles_1pct" or "scene_11pct"; false for any other name.
bool scene_named(const std::string& name, Scene& scene);

// The pictures each rectangle shows, precomputed for a loop of frames so
// that painting costs the painter little.
struct Film {
  static constexpr int kFrames = 30;
  std::vector<std::vector<std::vector<std::uint8_t>>> frames;  // [frame][rect], BGRX rows

  explicit Film(const Scene& scene);
};

// A desktop-like background for the whole screen.
std::vector<std::uint8_t> background_picture();

// Puts BGRX `pixels` of `rect`'s size at `rect` of the root window, or at
// (x, y) of `window`, and waits for the server.
void put_picture(::Display* display, const std::vector<std::uint8_t>& pixels, const SceneRect& rect);
void put_picture(::Display* display, ::Window window, const std::vector<std::uint8_t>& pixels,
                 const SceneRect& rect, int x, int y);

}  // namespace zov_desktop::bench
