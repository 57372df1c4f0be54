/*
 * Builds repeatable test pictures by painting rectangles into a blank frame, later ones over
 * earlier ones. Each public function seeds a generator with a fixed number and passes it by
 * reference to the painters that need random values. Their draws advance that shared state, so
 * reordering or resizing a random region changes the ones painted after it.
 */
#include "pictures.h"

#include <cmath>
#include <cstdint>

namespace zov_desktop::bench {
namespace {

struct Rng {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    // Drops the low eight bits, which repeat soonest in a generator modulo 2^32, and leaves 24.
    return state >> 8;
  }
};

// Stores blue first and checks no bounds: fill and photo clip to the frame, while text needs its
// rectangle to lie inside it.
void put(frame::Frame& f, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
         std::uint8_t b) {
  std::uint8_t* p = &f.pixels[(std::size_t{y} * f.width + x) * 4];
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = 255;
}

void fill(frame::Frame& f, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
          std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  for (std::uint32_t y = y0; y < y0 + h && y < f.height; ++y) {
    for (std::uint32_t x = x0; x < x0 + w && x < f.width; ++x) put(f, x, y, r, g, b);
  }
}

void photo(frame::Frame& f, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
           Rng& rng) {
  for (std::uint32_t y = y0; y < y0 + h && y < f.height; ++y) {
    for (std::uint32_t x = x0; x < x0 + w && x < f.width; ++x) {
      const double u = static_cast<double>(x) / 97.0, v = static_cast<double>(y) / 61.0;
      // One draw from -8 to 8 serves all three channels of a pixel. With s = 1 and n = 8, c gives
      // 127 + 110 + 8 = 245.
      const int n = static_cast<int>(rng.next() % 17) - 8;
      auto c = [&](double s) {
        const int value = static_cast<int>(127 + 110 * s) + n;
        return static_cast<std::uint8_t>(value < 0 ? 0 : value > 255 ? 255 : value);
      };
      put(f, x, y, c(std::sin(u) * std::cos(v * 0.7)), c(std::sin(u * 0.6 + v)),
          c(std::cos(u * 1.3 - v * 0.4)));
    }
  }
}

// Lines of 7 x 12 glyph cells, dark strokes on white.
void text(frame::Frame& f, std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h,
          Rng& rng) {
  fill(f, x0, y0, w, h, 255, 255, 255);
  for (std::uint32_t line = y0 + 8; line + 12 < y0 + h; line += 18) {
    // Lines end at 60 to 99 percent of the width: for w = 980, a remainder of 25 gives 980 * 85 /
    // 100 = 833.
    const std::uint32_t length = w * (60 + rng.next() % 40) / 100;
    for (std::uint32_t cell = x0 + 8; cell + 7 < x0 + length; cell += 7) {
      if (rng.next() % 7 == 0) continue;  // a space
      const std::uint32_t glyph = rng.next();
      for (std::uint32_t gy = 2; gy < 11; ++gy) {
        for (std::uint32_t gx = 1; gx < 6; ++gx) {
          // The index runs from 11 to 55 and wraps at 24, the bits in a draw, so some pixels share
          // a bit.
          if ((glyph >> ((gy * 5 + gx) % 24)) & 1) {
            const std::uint8_t shade = static_cast<std::uint8_t>(20 + (glyph & 63));
            put(f, cell + gx, line + gy, shade, shade, static_cast<std::uint8_t>(shade + 30));
          }
        }
      }
    }
  }
}

}  // namespace

frame::Frame desktop_picture(std::uint32_t width, std::uint32_t height) {
  frame::Frame f = frame::Frame::blank(width, height);
  Rng rng{7};
  fill(f, 0, 0, width, height, 36, 72, 110);              // wallpaper
  fill(f, 0, height - 40, width, 40, 30, 30, 34);         // task bar
  fill(f, 80, 60, 1000, 700, 236, 236, 236);              // editor window
  fill(f, 80, 60, 1000, 28, 60, 60, 66);                  // its title bar
  text(f, 90, 96, 980, 650, rng);
  fill(f, 1150, 120, 700, 520, 246, 246, 246);            // viewer window
  fill(f, 1150, 120, 700, 28, 60, 60, 66);
  photo(f, 1160, 156, 680, 470, rng);                     // the photo in it
  fill(f, 1150, 680, 700, 320, 250, 250, 250);            // terminal-like window
  // Starts 28 rows down, leaving a strip of the window's own fill above the text.
  text(f, 1150, 708, 700, 292, rng);
  return f;
}

frame::Frame photo_picture(std::uint32_t width, std::uint32_t height) {
  frame::Frame f = frame::Frame::blank(width, height);
  Rng rng{11};
  photo(f, 0, 0, width, height, rng);
  return f;
}

}  // namespace zov_desktop::bench
