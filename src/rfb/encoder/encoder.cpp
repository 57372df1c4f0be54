#include "rfb/encoder/encoder.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "rfb/encoder/tight.h"

namespace zov_desktop::rfb::encoder {
namespace {

constexpr std::uint32_t jpeg_min_side = 8;
constexpr std::uint32_t jpeg_min_pixels = 256;
constexpr std::size_t max_rectangles = std::numeric_limits<std::uint16_t>::max();

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void put_header(std::vector<std::uint8_t>& out, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                std::uint32_t h, std::int32_t encoding) {
  put16(out, x);
  put16(out, y);
  put16(out, w);
  put16(out, h);
  const auto e = static_cast<std::uint32_t>(encoding);
  put16(out, e >> 16);
  put16(out, e);
}

std::uint32_t rgb_of(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v & 0x00ffffffu;  // alpha is not part of the colour
}

// True when every pixel of the rows has the colour `colour`.
bool single_colour(const std::uint8_t* pixels, std::uint32_t w, std::uint32_t h,
                   std::size_t stride, std::uint32_t colour) {
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint8_t* p = pixels + row * stride;
    std::uint32_t diff = 0;
    for (std::uint32_t col = 0; col < w; ++col) diff |= rgb_of(p + 4 * col) ^ colour;
    if (diff != 0) return false;
  }
  return true;
}

}  // namespace

Encoder::Encoder(std::uint32_t jpeg_quality, bool gray) : jpeg_quality_(jpeg_quality), gray_(gray) {}

void Encoder::set_pixel_format(const PixelFormat& format) {
  pixel_format_ = format;
  raw_ = RawWriter(format);
}

void Encoder::mark_all_stale() { std::fill(tiles_.begin(), tiles_.end(), 0); }

bool Encoder::uses_tight() const {
  const PixelFormat& f = pixel_format_;
  return encodings_.tight && f.true_colour && f.bits_per_pixel == 32 && f.depth == 24 &&
         f.red_max == 255 && f.green_max == 255 && f.blue_max == 255;
}

void Encoder::mark_suspect(const frame::Changes& changed, std::uint32_t width, std::uint32_t height) {
  if (changed.everything) {
    std::fill(suspect_.begin(), suspect_.end(), 1);
    return;
  }
  for (const frame::Rect& r : changed.rects) {
    const std::uint32_t x_end = std::uint32_t(std::min<std::uint64_t>(width, std::uint64_t{r.x} + r.w));
    const std::uint32_t y_end = std::uint32_t(std::min<std::uint64_t>(height, std::uint64_t{r.y} + r.h));
    if (r.x >= x_end || r.y >= y_end) continue;
    const std::uint32_t c0 = r.x / tile_size, c1 = (x_end + tile_size - 1) / tile_size;
    for (std::uint32_t row = r.y / tile_size; row < (y_end + tile_size - 1) / tile_size; ++row) {
      std::fill_n(suspect_.begin() + std::size_t{row} * tiles_per_row_ + c0, c1 - c0, 1);
    }
  }
}

std::optional<std::vector<std::uint8_t>> Encoder::update(const frame::Frame& frame, const UpdateRequest& request,
                                                         const frame::Changes& changed) {
  const std::uint32_t W = frame.width;
  const std::uint32_t H = frame.height;
  if (!shown_ || shown_->width != W || shown_->height != H) {
    shown_ = frame::Frame::blank(W, H);
    tiles_per_row_ = (W + tile_size - 1) / tile_size;
    tiles_.assign(std::size_t{tiles_per_row_} * ((H + tile_size - 1) / tile_size), 0);
    suspect_.assign(tiles_.size(), 1);
  } else {
    mark_suspect(changed, W, H);
  }

  const std::uint32_t x_end = std::min<std::uint32_t>(W, std::uint32_t{request.x} + request.w);
  const std::uint32_t y_end = std::min<std::uint32_t>(H, std::uint32_t{request.y} + request.h);
  if (request.x >= x_end || request.y >= y_end) {
    if (request.incremental) return std::nullopt;
    return std::vector<std::uint8_t>{0, 0, 0, 0};
  }

  const std::uint32_t first_col = request.x / tile_size;
  const std::uint32_t end_col = (x_end + tile_size - 1) / tile_size;
  const std::uint32_t first_row = request.y / tile_size;
  const std::uint32_t end_row = (y_end + tile_size - 1) / tile_size;

  std::vector<std::uint8_t> out;
  out.reserve(std::max<std::size_t>(64 * 1024, last_size_ + last_size_ / 4));
  out.insert(out.end(), {0, 0, 0, 0});  // type, padding, count (set below)
  std::size_t count = 0;
  changed_.assign(tiles_per_row_, 1);

  for (std::uint32_t row = first_row; row < end_row && count < max_rectangles; ++row) {
    const std::uint32_t top = row * tile_size;
    const std::uint32_t height = std::min(H, top + tile_size) - top;
    if (request.incremental) find_changed(frame, row, first_col, end_col, top, height);
    std::uint32_t col = first_col;
    while (col < end_col && count < max_rectangles) {
      std::uint32_t s = col;
      if (request.incremental) {
        while (s < end_col && !changed_[s]) ++s;
        if (s == end_col) break;
      }
      std::uint32_t e = s + 1;
      while (e < end_col && e - s < max_run_tiles && (!request.incremental || changed_[e])) ++e;
      const Rect r{s * tile_size, top, std::min(W, e * tile_size) - s * tile_size, height};
      // Copied first: the copy brings the rectangle's pixels into the
      // cache, where the JPEG compressor then reads them.
      record_shown(frame, r);
      write_rect(out, frame, r);
      std::fill_n(tiles_.begin() + std::size_t{row} * tiles_per_row_ + s, e - s, 1);
      std::fill_n(suspect_.begin() + std::size_t{row} * tiles_per_row_ + s, e - s, 0);
      ++count;
      col = e;
    }
  }

  if (count == 0 && request.incremental) return std::nullopt;
  last_size_ = out.size();
  out[2] = static_cast<std::uint8_t>(count >> 8);
  out[3] = static_cast<std::uint8_t>(count);
  return out;
}

void Encoder::find_changed(const frame::Frame& frame, std::uint32_t row, std::uint32_t first,
                           std::uint32_t end, std::uint32_t top, std::uint32_t height) {
  const std::uint32_t W = frame.width;
  const std::size_t stride = frame.stride();
  const std::uint8_t* table = tiles_.data() + std::size_t{row} * tiles_per_row_;
  std::uint8_t* suspect = suspect_.data() + std::size_t{row} * tiles_per_row_;
  const std::uint8_t* now = frame.pixels.data();
  const std::uint8_t* was = shown_->pixels.data();
  for (std::uint32_t c = first; c < end; ++c) changed_[c] = table[c] != 1;
  // Runs of tiles that are current in the table but may differ from shown
  // are compared one pixel row at a time over the whole run; only a row
  // that differs is looked at tile by tile. Tiles that are neither stale
  // nor suspect equal shown and cost nothing.
  for (std::uint32_t c = first; c < end;) {
    if (changed_[c] || !suspect[c]) {
      ++c;
      continue;
    }
    std::uint32_t run_end = c + 1;
    while (run_end < end && !changed_[run_end] && suspect[run_end]) ++run_end;
    const std::size_t left = std::size_t{c} * tile_size * 4;
    const std::size_t span = std::size_t{std::min(W, run_end * tile_size) - c * tile_size} * 4;
    std::uint32_t unknown = run_end - c;  // tiles of the run still to be compared
    for (std::uint32_t y = top; y < top + height && unknown > 0; ++y) {
      const std::size_t at = std::size_t{y} * stride + left;
      if (std::memcmp(now + at, was + at, span) == 0) continue;
      for (std::uint32_t t = c; t < run_end; ++t) {
        if (changed_[t]) continue;
        const std::size_t tx = std::size_t{t} * tile_size;
        const std::size_t tw = std::min<std::size_t>(W, tx + tile_size) - tx;
        const std::size_t p = std::size_t{y} * stride + tx * 4;
        if (std::memcmp(now + p, was + p, tw * 4) != 0) {
          changed_[t] = 1;
          --unknown;
        }
      }
    }
    // Compared and found equal: no longer suspect.
    for (std::uint32_t t = c; t < run_end; ++t) {
      if (!changed_[t]) suspect[t] = 0;
    }
    c = run_end;
  }
}

void Encoder::record_shown(const frame::Frame& frame, const Rect& r) {
  const std::size_t stride = frame.stride();
  for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
    const std::size_t at = std::size_t{y} * stride + std::size_t{r.x} * 4;
    std::memcpy(shown_->pixels.data() + at, frame.pixels.data() + at, std::size_t{r.w} * 4);
  }
}

void Encoder::write_rect(std::vector<std::uint8_t>& out, const frame::Frame& frame, const Rect& r) {
  const std::size_t stride = frame.stride();
  const std::uint8_t* pixels = frame.pixels.data() + std::size_t{r.y} * stride + std::size_t{r.x} * 4;
  if (uses_tight()) {
    put_header(out, r.x, r.y, r.w, r.h, encoding_tight);
    write_tight(out, frame, r);
  } else {
    put_header(out, r.x, r.y, r.w, r.h, encoding_raw);
    raw_.write(out, pixels, r.w, r.h, stride);
  }
}

void Encoder::write_tight(std::vector<std::uint8_t>& out, const frame::Frame& frame, const Rect& r) {
  const std::size_t stride = frame.stride();
  const std::uint8_t* pixels = frame.pixels.data() + std::size_t{r.y} * stride + std::size_t{r.x} * 4;

  if (single_colour(pixels, r.w, r.h, stride, rgb_of(pixels))) {
    out.push_back(tight_fill);
    put_tpixel(out, pixels[2], pixels[1], pixels[0]);
    return;
  }
  if (r.w >= jpeg_min_side && r.h >= jpeg_min_side && std::size_t{r.w} * r.h >= jpeg_min_pixels) {
    const int quality = jpeg_quality_of_level(jpeg_quality_);
    const auto data = gray_ ? jpeg_->gray(pixels, r.w, r.h, stride, quality)
                            : jpeg_->colour(pixels, r.w, r.h, stride, quality);
    // An empty result would be a compressor fault; the rectangle then goes
    // out losslessly instead of not at all.
    if (!data.empty()) {
      out.push_back(tight_jpeg);
      compact_len(out, data.size());
      out.insert(out.end(), data.begin(), data.end());
      return;
    }
  }
  write_basic(out, pixels, r, stride);
}

void Encoder::write_basic(std::vector<std::uint8_t>& out, const std::uint8_t* pixels, const Rect& r,
                          std::size_t stride) {
  basic_.resize(std::size_t{r.w} * r.h * 3);
  std::uint8_t* o = basic_.data();
  for (std::uint32_t row = 0; row < r.h; ++row) {
    const std::uint8_t* p = pixels + row * stride;
    for (std::uint32_t col = 0; col < r.w; ++col, p += 4, o += 3) {
      o[0] = p[2];
      o[1] = p[1];
      o[2] = p[0];
    }
  }
  out.push_back(tight_basic);
  if (basic_.size() < tight_min_to_compress) {
    out.insert(out.end(), basic_.begin(), basic_.end());
    return;
  }
  const auto compressed = zlib_->compress(basic_);
  compact_len(out, compressed.size());
  out.insert(out.end(), compressed.begin(), compressed.end());
}

}  // namespace zov_desktop::rfb::encoder
