#pragma once
// Reads one monitor's rectangle of the root window into a BGRX picture of
// the monitor's size, band by band: through shared memory (MIT-SHM) when the
// server offers it, else with plain GetImage requests. Only 24- and 32-bit
// true-colour visuals with 32-bit little-endian BGRX pixels are taken.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/capture/x11/connection.h"
#include "platform/capture/x11/monitors.h"
#include "platform/capture/x11/pixel_rect.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace zov_desktop::platform::capture::x11 {

class Grabber {
 public:
  // Whether the grabber keeps the monitor's picture itself, or only reads
  // rectangles into pictures its caller keeps (grab_rect_into).
  enum class Picture : std::uint8_t { Own, Callers };

  // None when the root's visual is not BGRX (`error` says what it is) or
  // no memory for the picture can be had.
  static std::unique_ptr<Grabber> create(Connection& connection, const MonitorRect& area,
                                         std::string& error, Picture picture = Picture::Own);
  ~Grabber();
  Grabber(const Grabber&) = delete;
  Grabber& operator=(const Grabber&) = delete;

  // Reads the picture rows [y0, y1) from the screen. False when the server
  // refused (the monitor no longer lies within the screen): those rows then
  // hold whatever they held.
  bool grab_rows(std::uint32_t y0, std::uint32_t y1);

  // Reads the picture pixels of `rect` (clipped to the monitor) from the
  // screen: rectangles of nearly the whole width as their rows, narrower
  // ones through a scratch area, in bands of as many rows as it holds, and
  // then into place. False as grab_rows.
  bool grab_rect(const PixelRect& rect);

  // Reads the pixels of `rect` (clipped to the monitor) into a picture of
  // the monitor's size kept elsewhere (BGRA rows `stride` bytes apart),
  // always through the scratch area, and makes them opaque. Returns the
  // pixels written: all of them, or when the server refused (as for
  // grab_rows; `complete` is then false) the rows read before.
  PixelRect grab_rect_into(const PixelRect& rect, std::uint8_t* picture, std::size_t stride, bool& complete);

  // Reads the pixels of `rect` (clipped to the monitor) as grab_rect_into
  // does, into `picture` (BGRA rows `stride` bytes apart, made opaque when
  // `opaque`), but writes only those whose blue, green or red differ from
  // what it holds, and returns where they lie: a picture that may have
  // changed without the server reporting it. `complete` as grab_rect_into.
  std::vector<PixelRect> refresh_rect_into(const PixelRect& rect, std::uint8_t* picture, std::size_t stride,
                                           bool opaque, bool& complete);

  // The scratch area's size at most: a 640 x 360 area in two requests,
  // while the pages it touches stay few whatever the rectangles' sizes.
  static constexpr std::size_t kScratchBytes = 512 * 1024;

  // The own picture; null for Picture::Callers.
  std::uint8_t* pixels() { return pixels_; }
  std::size_t stride() const { return stride_; }
  bool shared_memory() const { return image_ != nullptr; }

 private:
  Grabber(Connection& connection, const MonitorRect& area) : connection_(connection), area_(area) {}
  bool attach_shared_memory(Visual* visual, int depth, bool own_picture);
  // Reads w x h pixels at (x0, y0) of the monitor into `to` at the same
  // place, through the scratch in bands, or with plain GetImage requests
  // without shared memory; `opaque` sets their alpha bytes. With
  // `differing`, only pixels that differ are written, and where they lie is
  // added there. False when the server refused; `rows` says how many were
  // read before.
  bool read_into(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* to,
                 std::size_t stride, bool opaque, std::uint32_t& rows,
                 std::vector<PixelRect>* differing = nullptr);

  Connection& connection_;
  MonitorRect area_;
  XImage* image_ = nullptr;  // the shared-memory image, when attached
  XShmSegmentInfo segment_{};
  char* scratch_ = nullptr;  // after the picture (if own) in the segment, for narrow rectangles
  std::size_t scratch_bytes_ = 0;
  bool attached_ = false;
  std::vector<std::uint8_t> own_;  // the own picture without shared memory
  std::uint8_t* pixels_ = nullptr;
  std::size_t stride_ = 0;
};

}  // namespace zov_desktop::platform::capture::x11
