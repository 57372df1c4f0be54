#include "platform/capture/x11/grabber.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include <sys/ipc.h>
#include <sys/shm.h>

#include <X11/Xutil.h>

namespace zov_desktop::platform::capture::x11 {
namespace {

// Bits per pixel of ZPixmap images of `depth`, 0 when the server has none.
int bits_per_pixel(::Display* display, int depth) {
  int count = 0;
  XPixmapFormatValues* formats = XListPixmapFormats(display, &count);
  int bits = 0;
  for (int i = 0; formats && i < count; ++i) {
    if (formats[i].depth == depth) bits = formats[i].bits_per_pixel;
  }
  if (formats) XFree(formats);
  return bits;
}

}  // namespace

std::unique_ptr<Grabber> Grabber::create(Connection& connection, const MonitorRect& area,
                                         std::string& error, Picture picture) {
  ::Display* display = connection.get();
  const int screen = DefaultScreen(display);
  Visual* visual = DefaultVisual(display, screen);
  const int depth = DefaultDepth(display, screen);
  const int bits = bits_per_pixel(display, depth);
  const bool bgrx = (depth == 24 || depth == 32) && bits == 32 && visual->c_class == TrueColor &&
                    visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                    visual->blue_mask == 0xFF && ImageByteOrder(display) == LSBFirst;
  if (!bgrx) {
    char masks[96];
    std::snprintf(masks, sizeof masks, "masks %06lx/%06lx/%06lx", visual->red_mask,
                  visual->green_mask, visual->blue_mask);
    error = "depth " + std::to_string(depth) + ", " + std::to_string(bits) + " bits per pixel, " +
            masks + (ImageByteOrder(display) == LSBFirst ? "" : ", most significant byte first") +
            "; only 32-bit BGRX pixels can be captured";
    return nullptr;
  }
  if (area.width <= 0 || area.height <= 0) {
    error = "empty display";
    return nullptr;
  }
  std::unique_ptr<Grabber> grabber(new Grabber(connection, area));
  const bool own = picture == Picture::Own;
  if (!grabber->attach_shared_memory(visual, depth, own) && own) {
    grabber->stride_ = std::size_t(area.width) * 4;
    grabber->own_.assign(grabber->stride_ * std::size_t(area.height), 0);
    grabber->pixels_ = grabber->own_.data();
  }
  return grabber;
}

bool Grabber::attach_shared_memory(Visual* visual, int depth, bool own_picture) {
  ::Display* display = connection_.get();
  if (!XShmQueryExtension(display)) return false;
  image_ = XShmCreateImage(display, visual, static_cast<unsigned>(depth), ZPixmap, nullptr,
                           &segment_, static_cast<unsigned>(area_.width),
                           static_cast<unsigned>(area_.height));
  if (!image_) return false;
  if (image_->bytes_per_line != area_.width * 4) {  // bands rely on packed rows
    XDestroyImage(image_);
    image_ = nullptr;
    return false;
  }
  const std::size_t picture = std::size_t(image_->bytes_per_line) * std::size_t(area_.height);
  const std::size_t size = own_picture ? picture : 0;
  // The picture and a scratch area after it, where narrow rectangles arrive
  // packed. The scratch is small and fixed: every page of it the server
  // writes stays resident for the rest of the session. (It holds at least
  // one row: no row is longer than 64 KB.)
  const std::size_t scratch = std::min(kScratchBytes, picture);
  segment_.shmid = shmget(IPC_PRIVATE, size + scratch, IPC_CREAT | 0600);
  if (segment_.shmid >= 0) {
    void* address = shmat(segment_.shmid, nullptr, 0);
    if (address != reinterpret_cast<void*>(-1)) {
      segment_.shmaddr = image_->data = static_cast<char*>(address);
      segment_.readOnly = False;
      XShmAttach(display, &segment_);
      XSync(display, False);
      attached_ = !connection_.take_error();
    }
    // Marked for removal now: it goes when both sides have detached, even
    // if this process dies.
    shmctl(segment_.shmid, IPC_RMID, nullptr);
  }
  if (!attached_) {
    if (segment_.shmaddr) shmdt(segment_.shmaddr);
    segment_ = {};
    image_->data = nullptr;
    XDestroyImage(image_);
    image_ = nullptr;
    return false;
  }
  if (own_picture) {
    pixels_ = reinterpret_cast<std::uint8_t*>(image_->data);
    stride_ = static_cast<std::size_t>(image_->bytes_per_line);
  }
  scratch_ = image_->data + size;
  scratch_bytes_ = scratch;
  return true;
}

Grabber::~Grabber() {
  if (!image_) return;
  ::Display* display = connection_.get();
  if (!connection_.broken()) {
    XShmDetach(display, &segment_);
    XSync(display, False);
    connection_.take_error();
  }
  shmdt(segment_.shmaddr);
  image_->data = nullptr;
  XDestroyImage(image_);
}

bool Grabber::grab_rows(std::uint32_t y0, std::uint32_t y1) {
  if (y1 > static_cast<std::uint32_t>(area_.height)) y1 = static_cast<std::uint32_t>(area_.height);
  if (y0 >= y1 || connection_.broken() || !pixels_) return false;
  ::Display* display = connection_.get();
  const Window root = DefaultRootWindow(display);
  const int top = area_.y + static_cast<int>(y0);
  const auto rows = static_cast<unsigned>(y1 - y0);
  bool ok = false;
  if (image_) {
    // A band of whole rows: the server writes it packed at the image's data
    // offset, which for full-width rows is exactly their place.
    char* const data = image_->data;
    const int height = image_->height;
    image_->data = data + std::size_t{y0} * stride_;
    image_->height = static_cast<int>(rows);
    ok = XShmGetImage(display, root, image_, area_.x, top, AllPlanes) != 0;
    image_->data = data;
    image_->height = height;
  } else {
    XImage* band = XGetImage(display, root, area_.x, top, static_cast<unsigned>(area_.width), rows,
                             AllPlanes, ZPixmap);
    if (band) {
      const std::size_t row_bytes = std::size_t(area_.width) * 4;
      for (unsigned r = 0; r < rows; ++r) {
        std::memcpy(pixels_ + (y0 + r) * stride_, band->data + std::size_t(r) * band->bytes_per_line,
                    row_bytes);
      }
      XDestroyImage(band);
      ok = true;
    }
  }
  if (connection_.take_error()) ok = false;
  return ok;
}

bool Grabber::grab_rect(const PixelRect& rect) {
  const auto width = static_cast<std::uint32_t>(area_.width);
  const auto height = static_cast<std::uint32_t>(area_.height);
  const std::uint32_t x0 = std::min(rect.x0, width), x1 = std::min(rect.x1, width);
  const std::uint32_t y0 = std::min(rect.y0, height), y1 = std::min(rect.y1, height);
  if (x0 >= x1 || y0 >= y1 || connection_.broken() || !pixels_) return false;
  // Whole rows need no second copy; a little more read costs less than it.
  if (std::uint64_t{x1 - x0} * 4 >= std::uint64_t{width} * 3) return grab_rows(y0, y1);
  // A scratch that cannot hold one row (no monitor is that wide for the
  // scratch's size, but nothing may overflow it): whole rows instead.
  if (image_ && scratch_bytes_ / (std::size_t{x1 - x0} * 4) == 0) return grab_rows(y0, y1);
  std::uint32_t rows = 0;
  return read_into(x0, y0, x1 - x0, y1 - y0, pixels_, stride_, false, rows);
}

PixelRect Grabber::grab_rect_into(const PixelRect& rect, std::uint8_t* picture, std::size_t stride,
                                  bool& complete) {
  const auto width = static_cast<std::uint32_t>(area_.width);
  const auto height = static_cast<std::uint32_t>(area_.height);
  const std::uint32_t x0 = std::min(rect.x0, width), x1 = std::min(rect.x1, width);
  const std::uint32_t y0 = std::min(rect.y0, height), y1 = std::min(rect.y1, height);
  complete = x0 < x1 && y0 < y1 && !connection_.broken();
  if (!complete) return {};
  std::uint32_t rows = 0;
  complete = read_into(x0, y0, x1 - x0, y1 - y0, picture, stride, true, rows);
  return {x0, y0, x1, y0 + rows};
}

namespace {

// Copies `rows` rows of `row_bytes` packed bytes to rows `stride` apart,
// setting each pixel's alpha byte when `opaque`.
void place(std::uint8_t* to, std::size_t stride, const std::uint8_t* from, std::size_t from_stride,
           std::size_t row_bytes, std::size_t rows, bool opaque) {
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint8_t* row = to + r * stride;
    const std::uint8_t* source = from + r * from_stride;
    if (!opaque) {
      std::memcpy(row, source, row_bytes);
      continue;
    }
    // A word at a time in one pass: the compiler makes it a vector loop.
    for (std::size_t i = 0; i < row_bytes; i += 4) {
      std::uint32_t v;
      std::memcpy(&v, source + i, 4);
      v |= 0xFF000000u;
      std::memcpy(row + i, &v, 4);
    }
  }
}

// As place, but writes of each row only the span from its first to its
// last pixel whose blue, green or red differ; returns the pixels written
// (columns and rows from the rows' start), empty when none differed.
PixelRect place_changed(std::uint8_t* to, std::size_t stride, const std::uint8_t* from, std::size_t from_stride,
                        std::size_t row_bytes, std::size_t rows, bool opaque) {
  const std::size_t pixels = row_bytes / 4;
  const auto differs = [](const std::uint8_t* a, const std::uint8_t* b) {
    std::uint32_t u, v;
    std::memcpy(&u, a, 4);
    std::memcpy(&v, b, 4);
    return ((u ^ v) & 0x00FFFFFFu) != 0;
  };
  PixelRect changed;
  for (std::size_t r = 0; r < rows; ++r) {
    std::uint8_t* row = to + r * stride;
    const std::uint8_t* source = from + r * from_stride;
    std::size_t first = 0;
    while (first < pixels && !differs(row + first * 4, source + first * 4)) ++first;
    if (first == pixels) continue;
    std::size_t last = pixels - 1;
    while (last > first && !differs(row + last * 4, source + last * 4)) --last;
    place(row + first * 4, stride, source + first * 4, from_stride, (last + 1 - first) * 4, 1, opaque);
    changed = changed.united({std::uint32_t(first), std::uint32_t(r), std::uint32_t(last + 1), std::uint32_t(r + 1)});
  }
  return changed;
}

}  // namespace

std::vector<PixelRect> Grabber::refresh_rect_into(const PixelRect& rect, std::uint8_t* picture, std::size_t stride,
                                                  bool opaque, bool& complete) {
  const auto width = static_cast<std::uint32_t>(area_.width);
  const auto height = static_cast<std::uint32_t>(area_.height);
  const std::uint32_t x0 = std::min(rect.x0, width), x1 = std::min(rect.x1, width);
  const std::uint32_t y0 = std::min(rect.y0, height), y1 = std::min(rect.y1, height);
  std::vector<PixelRect> differing;
  complete = x0 < x1 && y0 < y1 && !connection_.broken();
  if (!complete) return differing;
  std::uint32_t rows = 0;
  complete = read_into(x0, y0, x1 - x0, y1 - y0, picture, stride, opaque, rows, &differing);
  return differing;
}

bool Grabber::read_into(std::uint32_t x0, std::uint32_t y0, std::uint32_t w, std::uint32_t h, std::uint8_t* to,
                        std::size_t stride, bool opaque, std::uint32_t& rows_read,
                        std::vector<PixelRect>* differing) {
  ::Display* display = connection_.get();
  const Window root = DefaultRootWindow(display);
  const int left = area_.x + static_cast<int>(x0);
  const int top = area_.y + static_cast<int>(y0);
  const std::size_t row_bytes = std::size_t{w} * 4;
  std::uint8_t* const at = to + std::size_t{y0} * stride + std::size_t{x0} * 4;
  rows_read = 0;
  // Rows read into place, or only what differs of them; `first` counts
  // them from y0.
  const auto put = [&](std::uint8_t* into, const std::uint8_t* from, std::size_t from_stride, std::uint32_t rows,
                       std::uint32_t first) {
    if (!differing) return place(into, stride, from, from_stride, row_bytes, rows, opaque);
    const PixelRect c = place_changed(into, stride, from, from_stride, row_bytes, rows, opaque);
    if (!c.empty()) differing->push_back({x0 + c.x0, y0 + first + c.y0, x0 + c.x1, y0 + first + c.y1});
  };
  bool ok = false;
  if (image_) {
    const std::size_t band_rows = scratch_bytes_ / row_bytes;
    if (band_rows == 0) return false;
    XImage part = *image_;  // the same segment, at the scratch offset
    part.data = scratch_;
    part.width = static_cast<int>(w);
    part.bytes_per_line = static_cast<int>(row_bytes);
    ok = true;
    for (std::uint32_t done = 0; done < h;) {
      const auto rows = static_cast<std::uint32_t>(std::min<std::size_t>(band_rows, h - done));
      part.height = static_cast<int>(rows);
      if (!XShmGetImage(display, root, &part, left, top + static_cast<int>(done), AllPlanes)) {
        ok = false;
        break;
      }
      put(at + std::size_t{done} * stride, reinterpret_cast<const std::uint8_t*>(scratch_), row_bytes, rows, done);
      done += rows;
      rows_read = done;
    }
  } else {
    XImage* piece = XGetImage(display, root, left, top, w, h, AllPlanes, ZPixmap);
    if (piece) {
      put(at, reinterpret_cast<const std::uint8_t*>(piece->data), static_cast<std::size_t>(piece->bytes_per_line), h,
          0);
      XDestroyImage(piece);
      ok = true;
      rows_read = h;
    }
  }
  if (connection_.take_error()) ok = false;
  return ok;
}

}  // namespace zov_desktop::platform::capture::x11
