#pragma once
// Scripted scenes on a 1920 x 1080 X screen, painted at 30 frames a second:
// nothing; 1 % of the 64 x 64 tiles; a 640 x 360 photo-like area and a
// ticker line (about 11 % of the screen); the whole screen scrolling, as a
// long page does. Shared by the session and pointer-latency benchmarks and
// the session_scene painter.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <X11/Xlib.h>

namespace zov_desktop::bench {

inline constexpr int kSceneWidth = 1920;
inline constexpr int kSceneHeight = 1080;

struct SceneRect {
  int x, y, w, h;
};

// What the painter changes each frame: its rectangles, or with `scrolls`
// the whole screen.
struct Scene {
  const char* name;
  std::vector<SceneRect> rects;
  bool scrolls = false;
};

Scene still_scene();
Scene one_percent_scene();
Scene photo_and_ticker_scene();
Scene scroll_scene();
// "still", "tiles_1pct", "scene_11pct" or "scroll"; false for any other name.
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

// Paints a scene on a display, each rectangle a window of its own above
// the others (override-redirect, so no window manager moves it), as a video
// or a ticker would be. The scrolling scene is one window as large as the
// screen whose page moves up a few rows each frame, copied within the
// server from a pixmap of the page, as a scrolled page is drawn.
class ScenePainter {
 public:
  ScenePainter(::Display* display, const Scene& scene);
  ~ScenePainter();
  ScenePainter(const ScenePainter&) = delete;
  ScenePainter& operator=(const ScenePainter&) = delete;

  // Paints frame `n` and waits for the server.
  void paint(std::size_t n);

 private:
  ::Display* display_;
  const Scene& scene_;
  std::optional<Film> film_;  // for the rectangles
  std::vector<::Window> windows_;
  ::Pixmap page_ = 0;  // for the scrolling scene
};

}  // namespace zov_desktop::bench
