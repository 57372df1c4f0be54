#include "capture/macos/writer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace zov_desktop::capture::macos {

using platform::capture::DirtyRect;
using platform::capture::OutputType;
using platform::capture::PixelBuffer;

namespace {

// Sets the alpha byte (the fourth) of `count` pixels to 255, a little-endian
// word at a time.
void opaque(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t v;
    std::memcpy(&v, pixels + 4 * i, 4);
    v |= 0xFF000000u;
    std::memcpy(pixels + 4 * i, &v, 4);
  }
}

// Columns [c0, c1) and rows [r0, r1) of a buffer's pixels.
struct Span {
  std::size_t c0, c1, r0, r1;
};

// The pixels of `dirty` that lie within `columns` x `rows`, rounded out to
// whole pixels; none when nothing is left, or a value is not a number.
std::optional<Span> pixel_span(const DirtyRect& dirty, std::size_t columns, std::size_t rows) {
  const double x0 = std::floor(dirty.x), y0 = std::floor(dirty.y);
  const double x1 = std::ceil(dirty.x + dirty.width), y1 = std::ceil(dirty.y + dirty.height);
  if (!(x0 < x1) || !(y0 < y1)) return std::nullopt;  // also false for NaN
  const auto clamp = [](double v, std::size_t limit) {
    return static_cast<std::size_t>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  Span s{clamp(x0, columns), clamp(x1, columns), clamp(y0, rows), clamp(y1, rows)};
  if (s.c0 >= s.c1 || s.r0 >= s.r1) return std::nullopt;
  return s;
}

}  // namespace

void Writer::copy(Shared& shared, const std::uint8_t* base, std::size_t bytes_per_row, std::size_t total,
                  std::size_t rows, std::size_t count, std::size_t c0, std::size_t c1, std::size_t r0,
                  std::size_t r1) const {
  const std::int64_t left = std::max<std::int32_t>(x, 0);
  std::size_t first_row = SIZE_MAX;
  std::size_t last_row = 0;
  for (std::size_t r = r0; r < r1 && r < rows; ++r) {
    const std::int64_t target = std::int64_t{y} + std::int64_t(r);
    if (target < 0 || target >= std::int64_t{shared.picture.height}) continue;
    const std::size_t start = r * bytes_per_row;
    // Rows are cut exactly where a copy of the whole frame would stop.
    if (start + count > total) break;
    if (count == 0) continue;
    const std::size_t from = std::min(c0 * 4, count);
    const std::size_t to = std::min(c1 * 4, count);
    if (from >= to) continue;
    std::uint8_t* at = shared.picture.pixels.data() + (std::size_t(target) * shared.picture.width + std::size_t(left)) * 4;
    std::memcpy(at + from, base + start + from, to - from);
    opaque(at + from, (to - from) / 4);
    first_row = std::min(first_row, std::size_t(target));
    last_row = std::size_t(target);
  }
  if (first_row == SIZE_MAX) return;
  const std::size_t from = std::min(c0 * 4, count) / 4;
  const std::size_t to = std::min(c1 * 4, count) / 4;
  shared.written.add(frame::Rect{std::uint32_t(std::size_t(left) + from), std::uint32_t(first_row),
                                 std::uint32_t(to - from), std::uint32_t(last_row + 1 - first_row)});
}

void Writer::did_output_sample_buffer(platform::capture::SampleBuffer& sample, OutputType type) {
  if (type != OutputType::Screen) return;
  const auto status = sample.frame_status();
  if (status && *status != 0) return;  // idle, blank, suspended, started, stopped
  // From here on a dropped frame may have changed the screen: the next
  // one is copied whole, whatever it says changed.
  PixelBuffer* image = sample.image_buffer();
  if (!image || !image->lock_read_only()) {
    whole_next_ = true;
    return;
  }

  const std::size_t height = image->height();
  const std::size_t width = image->width();
  const std::size_t bytes_per_row = image->bytes_per_row();
  const std::uint8_t* base = image->base_address();
  std::size_t total = 0;
  const bool usable = !image->is_planar() &&
                      !__builtin_mul_overflow(height, bytes_per_row, &total) &&
                      total <= image->data_size() && (total == 0 || base != nullptr);
  std::function<void()> ring;
  if (usable) {
    const std::optional<std::vector<DirtyRect>> dirty = whole_next_ ? std::nullopt : sample.dirty_rects();
    std::lock_guard lock(canvas->mutex);
    Shared& shared = canvas->shared;
    const std::size_t rows = std::min<std::size_t>(height, h);
    const std::size_t columns = std::min<std::size_t>(width, w);
    const std::int64_t left = std::max<std::int32_t>(x, 0);
    const std::int64_t room = std::int64_t{shared.picture.width} - left;
    const std::size_t count = room > 0 ? 4 * std::min<std::size_t>(columns, std::size_t(room)) : 0;
    if (!dirty) {
      copy(shared, base, bytes_per_row, total, rows, count, 0, columns, 0, rows);
    } else {
      for (const DirtyRect& d : *dirty) {
        if (auto s = pixel_span(d, columns, rows)) {
          copy(shared, base, bytes_per_row, total, rows, count, s->c0, s->c1, s->r0, s->r1);
        }
      }
    }
    ++shared.generation;
    whole_next_ = false;
    ring = canvas->ring;
  } else {
    whole_next_ = true;
  }
  image->unlock_read_only();
  if (ring) ring();
}

platform::capture::FrameTarget* Writer::frame_target() {
  std::lock_guard lock(canvas->mutex);
  const frame::Frame& picture = canvas->shared.picture;
  const bool inside = x >= 0 && y >= 0 && std::uint64_t(x) + w <= picture.width &&
                      std::uint64_t(y) + h <= picture.height && w > 0 && h > 0;
  return inside ? this : nullptr;
}

void Writer::did_stop_with_error(const platform::capture::Error& error) {
  std::function<void()> ring;
  {
    std::lock_guard lock(canvas->mutex);
    if (canvas->shared.stopped) return;
    canvas->shared.stopped = error.render();
    ring = canvas->ring;
  }
  if (ring) ring();
}

void Writer::write_frame(const Fill& fill) {
  std::function<void()> ring;
  {
    std::lock_guard lock(canvas->mutex);
    Shared& shared = canvas->shared;
    const std::size_t stride = std::size_t{shared.picture.width} * 4;
    const Pixels pixels{shared.picture.pixels.data() + std::size_t(y) * stride + std::size_t(x) * 4, stride, w, h};
    bool changed = false;
    for (const DirtyRect& d : fill(pixels)) {
      if (auto s = pixel_span(d, w, h)) {
        shared.written.add(frame::Rect{std::uint32_t(std::size_t(x) + s->c0), std::uint32_t(std::size_t(y) + s->r0),
                                       std::uint32_t(s->c1 - s->c0), std::uint32_t(s->r1 - s->r0)});
        changed = true;
      }
    }
    if (!changed) return;
    ++shared.generation;
    ring = canvas->ring;
  }
  if (ring) ring();
}

}  // namespace zov_desktop::capture::macos
