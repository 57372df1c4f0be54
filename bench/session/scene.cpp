#include "scene.h"

#include <algorithm>
#include <cmath>

#include <X11/Xutil.h>

namespace zov_desktop::bench {
namespace {

// Smooth shapes with fine noise, moving with `t`: JPEG-friendly content
// that differs in every pixel from frame to frame.
void paint_photo(std::vector<std::uint8_t>& px, int w, int h, int t) {
  std::uint32_t noise = 2463534242u + std::uint32_t(t);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      noise ^= noise << 13;
      noise ^= noise >> 17;
      noise ^= noise << 5;
      const double fx = double(x + 3 * t) / w, fy = double(y + t) / h;
      const int n = int(noise & 7);
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      p[0] = std::uint8_t(std::clamp(127 + 100 * std::sin(6.0 * fx + fy) + n, 0.0, 255.0));
      p[1] = std::uint8_t(std::clamp(127 + 90 * std::cos(5.0 * fy - 2 * fx) + n, 0.0, 255.0));
      p[2] = std::uint8_t(std::clamp(127 + 80 * std::sin(4.0 * (fx + fy)) + n, 0.0, 255.0));
      p[3] = 0;
    }
  }
}

// Text-like glyph columns on white, scrolled by `t`.
void paint_ticker(std::vector<std::uint8_t>& px, int w, int h, int t) {
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int u = x + 4 * t;
      const bool ink = y > 3 && y < h - 4 && ((u / 7) % 3 != 0) && (((u * 31) ^ (y * 17)) % 5 < 2);
      std::uint8_t* p = px.data() + (std::size_t(y) * w + x) * 4;
      p[0] = p[1] = p[2] = ink ? 30 : 250;
      p[3] = 0;
    }
  }
}

}  // namespace

Scene still_scene() { return {"still", {}}; }

Scene one_percent_scene() {
  Scene s{"tiles_1pct", {}};
  const int cols = (kSceneWidth + 63) / 64, rows = (kSceneHeight + 63) / 64;
  const int tiles = cols * rows, count = std::max(1, tiles / 100);
  for (int k = 0; k < count; ++k) {
    const int t = (k * 97 + 13) % tiles;
    s.rects.push_back({(t % cols) * 64, (t / cols) * 64, 64, 64});
  }
  return s;
}

// The photo in the lower half and the ticker near the top (below where
// the agent's banner rests): far apart, as a news page would have them.
Scene photo_and_ticker_scene() { return {"scene_11pct", {{900, 560, 640, 360}, {300, 100, 1200, 20}}}; }

bool scene_named(const std::string& name, Scene& scene) {
  for (Scene s : {still_scene(), one_percent_scene(), photo_and_ticker_scene()}) {
    if (name == s.name) {
      scene = std::move(s);
      return true;
    }
  }
  return false;
}

Film::Film(const Scene& scene) {
  frames.resize(kFrames);
  for (int f = 0; f < kFrames; ++f) {
    for (const SceneRect& r : scene.rects) {
      std::vector<std::uint8_t> px(std::size_t(r.w) * r.h * 4);
      if (r.h <= 20) {
        paint_ticker(px, r.w, r.h, f);
      } else {
        paint_photo(px, r.w, r.h, f);
      }
      frames[f].push_back(std::move(px));
    }
  }
}

std::vector<std::uint8_t> background_picture() {
  std::vector<std::uint8_t> background(std::size_t{kSceneWidth} * kSceneHeight * 4);
  for (int y = 0; y < kSceneHeight; ++y) {
    for (int x = 0; x < kSceneWidth; ++x) {
      std::uint8_t* p = background.data() + (std::size_t(y) * kSceneWidth + x) * 4;
      const bool window = x > 200 && x < 1700 && y > 120 && y < 980;
      const bool text = window && ((x / 6 + y / 14) % 4 == 0) && (y % 14 < 9);
      p[0] = text ? 40 : window ? 245 : std::uint8_t(90 + y / 12);
      p[1] = text ? 40 : window ? 245 : std::uint8_t(60 + x / 20);
      p[2] = text ? 40 : window ? 245 : 40;
      p[3] = 0;
    }
  }
  return background;
}

void put_picture(::Display* display, const std::vector<std::uint8_t>& pixels, const SceneRect& rect) {
  put_picture(display, RootWindow(display, DefaultScreen(display)), pixels, rect, rect.x, rect.y);
}

void put_picture(::Display* display, ::Window window, const std::vector<std::uint8_t>& pixels,
                 const SceneRect& rect, int x, int y) {
  const int screen = DefaultScreen(display);
  // XPutImage only reads the bytes.
  XImage* image = XCreateImage(display, DefaultVisual(display, screen), 24, ZPixmap, 0,
                               const_cast<char*>(reinterpret_cast<const char*>(pixels.data())), unsigned(rect.w),
                               unsigned(rect.h), 32, rect.w * 4);
  XPutImage(display, window, DefaultGC(display, screen), image, 0, 0, x, y, unsigned(rect.w), unsigned(rect.h));
  image->data = nullptr;
  XDestroyImage(image);
  XSync(display, False);
}

}  // namespace zov_desktop::bench
