#include "platform/capture/fake/fake_sample_buffer.h"

namespace zov_desktop::platform::capture::fake {

FakePixelBuffer FakePixelBuffer::filled(std::size_t width, std::size_t height, std::uint32_t bgra,
                                        std::size_t bytes_per_row) {
  FakePixelBuffer buffer;
  buffer.width_value = width;
  buffer.height_value = height;
  buffer.bytes_per_row_value = bytes_per_row == 0 ? width * 4 : bytes_per_row;
  buffer.bytes.assign(buffer.bytes_per_row_value * height, 0xEE);
  buffer.data_size_value = buffer.bytes.size();
  for (std::size_t y = 0; y < height; ++y) {
    for (std::size_t x = 0; x < width; ++x) buffer.set_pixel(x, y, bgra);
  }
  return buffer;
}

bool FakePixelBuffer::lock_read_only() {
  if (lock_fails) return false;
  ++locks;
  locked = true;
  return true;
}

void FakePixelBuffer::unlock_read_only() {
  ++unlocks;
  locked = false;
}

const std::uint8_t* FakePixelBuffer::base_address() const {
  return null_base || bytes.empty() ? nullptr : bytes.data();
}

void FakePixelBuffer::set_pixel(std::size_t x, std::size_t y, std::uint32_t bgra) {
  std::uint8_t* p = bytes.data() + y * bytes_per_row_value + x * 4;
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(bgra >> (8 * i));
}

}  // namespace zov_desktop::platform::capture::fake
