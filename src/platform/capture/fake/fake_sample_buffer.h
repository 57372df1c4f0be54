#pragma once
// Scripted sample buffers for tests: any frame status, with or without an
// image, any size, stride, declared data size and planarity, a lock that
// fails, a null base address. Counts locks and unlocks.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/capture/sample_buffer.h"

namespace zov_desktop::platform::capture::fake {

class FakePixelBuffer : public PixelBuffer {
 public:
  // A BGRA buffer of `width` x `height` pixels, rows of `bytes_per_row`
  // bytes (at least width * 4; 0 means exactly that), every pixel `bgra`
  // and the row padding 0xEE. The declared data size is the byte count.
  static FakePixelBuffer filled(std::size_t width, std::size_t height, std::uint32_t bgra,
                                std::size_t bytes_per_row = 0);

  bool lock_read_only() override;
  void unlock_read_only() override;
  bool is_planar() const override { return planar; }
  std::size_t width() const override { return width_value; }
  std::size_t height() const override { return height_value; }
  std::size_t bytes_per_row() const override { return bytes_per_row_value; }
  std::size_t data_size() const override { return data_size_value; }
  const std::uint8_t* base_address() const override;

  // Sets pixel (x, y) to the little-endian value `bgra` (blue lowest).
  void set_pixel(std::size_t x, std::size_t y, std::uint32_t bgra);

  // The script, free to change.
  std::vector<std::uint8_t> bytes;
  std::size_t width_value = 0;
  std::size_t height_value = 0;
  std::size_t bytes_per_row_value = 0;
  std::size_t data_size_value = 0;
  bool planar = false;
  bool lock_fails = false;
  bool null_base = false;

  // What happened.
  int locks = 0;  // successful ones
  int unlocks = 0;
  bool locked = false;
};

class FakeSampleBuffer : public SampleBuffer {
 public:
  FakeSampleBuffer() = default;
  explicit FakeSampleBuffer(FakePixelBuffer image) : pixels(std::move(image)) {}

  std::optional<std::int64_t> frame_status() const override { return status; }
  PixelBuffer* image_buffer() override { return has_image ? &pixels : nullptr; }
  std::optional<std::vector<DirtyRect>> dirty_rects() const override { return dirty; }

  std::optional<std::int64_t> status = 0;  // none: no attachment
  std::optional<std::vector<DirtyRect>> dirty;  // none: no attachment
  bool has_image = true;
  FakePixelBuffer pixels;
};

}  // namespace zov_desktop::platform::capture::fake
