/*
 * Puts a white window on the screen and paints one square in it in the colour of the spot nearest
 * the pointer. The constructor creates and maps the window and only then starts the thread, whose
 * loop turns motion events into a colour and repaints. From then on that thread alone uses the X
 * connection, until the destructor has set the stop flag and joined it.
 */
#include "marker.h"

#include <poll.h>

#include <algorithm>
#include <stdexcept>

#include <X11/Xlib.h>

namespace zov_desktop::bench {
namespace {

// The window, the marker within it and the spots, window-relative.
constexpr int kLeft = 100, kTop = 300, kWidth = 600, kHeight = 300;
constexpr int kMarkerX = 20, kMarkerY = 20, kMarkerSide = 64;
constexpr int kFirstSpotX = 250, kSpotGap = 100, kSpotY = 150;

constexpr test::desktop::Rgb kColours[Marker::kSpots] = {
    {0xdc, 0x1e, 0x1e}, {0x1e, 0xc8, 0x3c}, {0x28, 0x46, 0xdc}, {0xe6, 0xc8, 0x28}};

::Display* as_display(void* d) { return static_cast<::Display*>(d); }

unsigned long pixel_of(const test::desktop::Rgb& c) {
  return (unsigned long)c.r << 16 | (unsigned long)c.g << 8 | (unsigned long)c.b;  // 24-bit TrueColor
}

}  // namespace

// Spot 0 is at 350, 450 on the screen and spot 3 at 650, 450, still inside the window, whose right
// edge is at 700.
Marker::Point Marker::spot(int k) { return {kLeft + kFirstSpotX + kSpotGap * k, kTop + kSpotY}; }
test::desktop::Rgb Marker::colour(int k) { return kColours[k]; }
Marker::Point Marker::centre() { return {kLeft + kMarkerX + kMarkerSide / 2, kTop + kMarkerY + kMarkerSide / 2}; }

Marker::Marker(const std::string& display) : display_(XOpenDisplay(display.c_str())) {
  ::Display* d = as_display(display_);
  if (!d) throw std::runtime_error("the marker cannot open " + display);
  XSetWindowAttributes attributes{};
  attributes.override_redirect = True;
  attributes.background_pixel = WhitePixel(d, DefaultScreen(d));
  attributes.event_mask = PointerMotionMask | ExposureMask;
  window_ = XCreateWindow(d, DefaultRootWindow(d), kLeft, kTop, kWidth, kHeight, 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attributes);
  XMapRaised(d, window_);
  XSync(d, False);
  thread_ = std::thread([this] { run(); });
}

Marker::~Marker() {
  stopping_ = true;
  thread_.join();
  ::Display* d = as_display(display_);
  XDestroyWindow(d, window_);
  XCloseDisplay(d);
}

void Marker::run() {
  ::Display* d = as_display(display_);
  const GC gc = DefaultGC(d, DefaultScreen(d));
  unsigned long shown = 0x808080;  // grey until the pointer comes
  const auto paint = [&] {
    XSetForeground(d, gc, shown);
    XFillRectangle(d, window_, gc, kMarkerX, kMarkerY, kMarkerSide, kMarkerSide);
    XFlush(d);
  };
  while (!stopping_) {
    pollfd fd{ConnectionNumber(d), POLLIN, 0};
    // XPending comes first because events already in Xlib's queue would not wake poll. The 50 ms
    // limit bounds how long a stop goes unnoticed while nothing arrives.
    if (XPending(d) == 0) poll(&fd, 1, 50);
    while (XPending(d) > 0) {
      XEvent event;
      XNextEvent(d, &event);
      if (event.type == MotionNotify) {
        // Half a gap is added to round to the nearest spot: x = 449 gives 249 / 100 = 2. The clamp
        // takes in positions beyond the first and last spots.
        const int k = std::clamp((event.xmotion.x - kFirstSpotX + kSpotGap / 2) / kSpotGap, 0, kSpots - 1);
        shown = pixel_of(kColours[k]);
        paint();
      } else if (event.type == Expose && event.xexpose.count == 0) {
        paint();
      }
    }
  }
}

}  // namespace zov_desktop::bench
