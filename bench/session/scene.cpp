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

// Rows the scrolling page moves each frame, and how far it goes before it
// starts again: the page is that much higher than the screen.
constexpr int kScrollStep = 8;
constexpr int kScrollPeriod = 1080;

// A long page: lines of text-like glyphs on white across the whole width,
// with a photo-like picture now and then, so that every tile of a screen
// showing it changes when it moves by a few rows.
std::vector<std::uint8_t> page_picture(int w, int h) {
  std::vector<std::uint8_t> px(std::size_t(w) * h * 4);
  constexpr int kLine = 18;
  std::vector<std::uint8_t> line(std::size_t(w) * kLine * 4);
  for (int top = 0; top < h; top += kLine) {
    const bool photo = (top / kLine) % 16 >= 12;  // four lines' worth in every sixteen
    if (photo) {
      paint_photo(line, w, kLine, top);
    } else {
      paint_ticker(line, w, kLine, top);
    }
    const int rows = std::min(kLine, h - top);
    std::copy_n(line.begin(), std::size_t(w) * rows * 4, px.begin() + std::ptrdiff_t(std::size_t(top) * w * 4));
  }
  return px;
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

Scene scroll_scene() { return {"scroll", {{0, 0, kSceneWidth, kSceneHeight}}, true}; }

bool scene_named(const std::string& name, Scene& scene) {
  for (Scene s : {still_scene(), one_percent_scene(), photo_and_ticker_scene(), scroll_scene()}) {
    if (name == s.name) {
      scene = std::move(s);
      return true;
    }
  }
  return false;
}

Film::Film(const Scene& scene) {
  if (scene.scrolls) return;  // painted from a page within the server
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

ScenePainter::ScenePainter(::Display* display, const Scene& scene) : display_(display), scene_(scene) {
  if (!scene.scrolls) film_.emplace(scene);
  const ::Window root = DefaultRootWindow(display);
  for (const SceneRect& r : scene.rects) {
    XSetWindowAttributes attributes{};
    attributes.override_redirect = True;
    const ::Window w = XCreateWindow(display, root, r.x, r.y, unsigned(r.w), unsigned(r.h), 0, CopyFromParent,
                                     InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    XMapRaised(display, w);
    windows_.push_back(w);
  }
  if (scene.scrolls) {
    const int screen = DefaultScreen(display);
    const int h = kSceneHeight + kScrollPeriod;
    page_ = XCreatePixmap(display, root, kSceneWidth, unsigned(h), unsigned(DefaultDepth(display, screen)));
    // In bands: one request of the whole page would pass the largest one
    // the server takes.
    const std::vector<std::uint8_t> page = page_picture(kSceneWidth, h);
    constexpr int kBand = 64;
    for (int top = 0; top < h; top += kBand) {
      const int rows = std::min(kBand, h - top);
      const std::vector<std::uint8_t> band(page.begin() + std::ptrdiff_t(std::size_t(top) * kSceneWidth * 4),
                                           page.begin() + std::ptrdiff_t(std::size_t(top + rows) * kSceneWidth * 4));
      put_picture(display, page_, band, {0, top, kSceneWidth, rows}, 0, top);
    }
  }
  XSync(display, False);
}

ScenePainter::~ScenePainter() {
  for (const ::Window w : windows_) XDestroyWindow(display_, w);
  if (page_) XFreePixmap(display_, page_);
  XSync(display_, False);
}

void ScenePainter::paint(std::size_t n) {
  if (scene_.scrolls) {
    const int top = int(n * kScrollStep % kScrollPeriod);
    XCopyArea(display_, page_, windows_.front(), DefaultGC(display_, DefaultScreen(display_)), 0, top, kSceneWidth,
              kSceneHeight, 0, 0);
    XSync(display_, False);
    return;
  }
  const auto& pictures = film_->frames[n % Film::kFrames];
  for (std::size_t i = 0; i < scene_.rects.size(); ++i) put_picture(display_, windows_[i], pictures[i], scene_.rects[i], 0, 0);
}

}  // namespace zov_desktop::bench
