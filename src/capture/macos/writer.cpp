#include "capture/macos/writer.h"

#include <algorithm>
#include <cstring>

namespace zov_desktop::capture::macos {

using platform::capture::OutputType;
using platform::capture::PixelBuffer;

void Writer::did_output_sample_buffer(platform::capture::SampleBuffer& sample, OutputType type) {
  if (type != OutputType::Screen) return;
  const auto status = sample.frame_status();
  if (status && *status != 0) return;  // idle, blank, suspended, started, stopped
  PixelBuffer* image = sample.image_buffer();
  if (!image || !image->lock_read_only()) return;

  const std::size_t height = image->height();
  const std::size_t width = image->width();
  const std::size_t bytes_per_row = image->bytes_per_row();
  const std::uint8_t* base = image->base_address();
  std::size_t total = 0;
  const bool usable = !image->is_planar() &&
                      !__builtin_mul_overflow(height, bytes_per_row, &total) &&
                      total <= image->data_size() && (total == 0 || base != nullptr);
  if (usable) {
    std::lock_guard lock(canvas->mutex);
    Shared& shared = canvas->shared;
    const std::size_t rows = std::min<std::size_t>(height, h);
    const std::size_t columns = std::min<std::size_t>(width, w);
    const std::int64_t left = std::max<std::int32_t>(x, 0);
    const std::int64_t room = std::int64_t{shared.width} - left;
    const std::size_t count = room > 0 ? 4 * std::min<std::size_t>(columns, std::size_t(room)) : 0;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::int64_t target = std::int64_t{y} + std::int64_t(r);
      if (target < 0 || target >= std::int64_t{shared.height}) continue;
      const std::size_t start = r * bytes_per_row;
      if (start + count > total) break;
      if (count == 0) continue;
      std::memcpy(shared.pixels.data() + (std::size_t(target) * shared.width + std::size_t(left)) * 4,
                  base + start, count);
    }
  }
  image->unlock_read_only();
}

}  // namespace zov_desktop::capture::macos
