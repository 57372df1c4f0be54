#include "support/xephyr/root_painter.h"

#include <cstring>
#include <stdexcept>
#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xrandr.h>

namespace zov_desktop::test {

RootPainter::RootPainter(const std::string& display) {
  display_ = XOpenDisplay(display.c_str());
  if (!display_) throw std::runtime_error("cannot open " + display);
  if (DefaultDepth(display_, DefaultScreen(display_)) != 24) {
    XCloseDisplay(display_);
    throw std::runtime_error("root is not 24-bit");
  }
  width_ = DisplayWidth(display_, DefaultScreen(display_));
  height_ = DisplayHeight(display_, DefaultScreen(display_));
}

RootPainter::~RootPainter() { XCloseDisplay(display_); }

void RootPainter::put(int x, int y, int width, int height, const std::vector<std::uint8_t>& bgrx) {
  const int screen = DefaultScreen(display_);
  std::vector<char> copy(bgrx.begin(), bgrx.end());
  XImage* image = XCreateImage(display_, DefaultVisual(display_, screen), 24, ZPixmap, 0,
                               copy.data(), static_cast<unsigned>(width),
                               static_cast<unsigned>(height), 32, width * 4);
  if (!image) throw std::runtime_error("XCreateImage failed");
  image->byte_order = LSBFirst;
  XPutImage(display_, RootWindow(display_, screen), DefaultGC(display_, screen), image, 0, 0, x, y,
            static_cast<unsigned>(width), static_cast<unsigned>(height));
  image->data = nullptr;
  XDestroyImage(image);
  XSync(display_, False);
}

void RootPainter::fill(int x, int y, int width, int height, std::uint32_t rgb) {
  const int screen = DefaultScreen(display_);
  GC gc = DefaultGC(display_, screen);
  XSetForeground(display_, gc, rgb);
  XFillRectangle(display_, RootWindow(display_, screen), gc, x, y, static_cast<unsigned>(width),
                 static_cast<unsigned>(height));
  XSync(display_, False);
}

void RootPainter::warp_pointer(int x, int y) {
  XWarpPointer(display_, None, DefaultRootWindow(display_), 0, 0, 0, 0, x, y);
  XSync(display_, False);
}

std::pair<int, int> RootPainter::pointer() {
  Window root = 0;
  Window child = 0;
  int x = 0;
  int y = 0;
  int wx = 0;
  int wy = 0;
  unsigned mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &x, &y, &wx, &wy, &mask);
  return {x, y};
}

std::vector<std::uint8_t> RootPainter::screen() {
  XImage* image = XGetImage(display_, DefaultRootWindow(display_), 0, 0, static_cast<unsigned>(width_),
                            static_cast<unsigned>(height_), AllPlanes, ZPixmap);
  if (!image) throw std::runtime_error("XGetImage failed");
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width_) * height_ * 4);
  for (int y = 0; y < height_; ++y) {
    std::memcpy(pixels.data() + static_cast<std::size_t>(y) * width_ * 4,
                image->data + static_cast<std::size_t>(y) * image->bytes_per_line, static_cast<std::size_t>(width_) * 4);
  }
  XDestroyImage(image);
  return pixels;
}

void RootPainter::resize(int width, int height) {
  const Window root = DefaultRootWindow(display_);
  XRRScreenConfiguration* config = XRRGetScreenInfo(display_, root);
  if (!config) throw std::runtime_error("no RandR");
  int count = 0;
  XRRScreenSize* sizes = XRRConfigSizes(config, &count);
  int index = -1;
  for (int i = 0; i < count; ++i) {
    if (sizes[i].width == width && sizes[i].height == height) index = i;
  }
  Rotation rotation = 0;
  XRRConfigCurrentConfiguration(config, &rotation);
  const Status status =
      index < 0 ? Status(1) : XRRSetScreenConfig(display_, config, root, index, rotation, CurrentTime);
  XRRFreeScreenConfigInfo(config);
  if (status != 0) throw std::runtime_error("the screen cannot take " + std::to_string(width) + "x" + std::to_string(height));
  XSync(display_, False);
  width_ = width;
  height_ = height;
}

std::vector<std::uint8_t> test_pattern(int width, int height, std::uint32_t seed) {
  std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height * 4);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      std::uint8_t* p = pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      const std::uint32_t v = seed + static_cast<std::uint32_t>(x * 7 + y * 13);
      if ((x / 64 + y / 64) % 3 == 0) {  // solid blocks
        p[0] = static_cast<std::uint8_t>(40 + seed * 17);
        p[1] = 200;
        p[2] = static_cast<std::uint8_t>(90 + (x / 64) * 11);
      } else if (y % 3 == 0) {  // single-pixel stripes
        p[0] = (x % 2) ? 255 : 0;
        p[1] = static_cast<std::uint8_t>(v);
        p[2] = (x % 4 < 2) ? 30 : 220;
      } else {  // gradients
        p[0] = static_cast<std::uint8_t>(x + seed);
        p[1] = static_cast<std::uint8_t>(y * 3);
        p[2] = static_cast<std::uint8_t>(v >> 2);
      }
      p[3] = 0;
    }
  }
  return pixels;
}

}  // namespace zov_desktop::test
