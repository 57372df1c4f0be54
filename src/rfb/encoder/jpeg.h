#pragma once
// Baseline JPEG of one rectangle of a picture, through TurboJPEG, with one
// reusable compressor and output buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zov_desktop::rfb::encoder {

class JpegCompressor {
 public:
  JpegCompressor();
  ~JpegCompressor();
  JpegCompressor(const JpegCompressor&) = delete;
  JpegCompressor& operator=(const JpegCompressor&) = delete;

  // Colour JPEG, 4:2:0, of `width` x `height` blue-green-red-alpha pixels
  // starting at `pixels`, rows `stride` bytes apart. Empty on failure.
  std::span<const std::uint8_t> colour(const std::uint8_t* pixels, std::uint32_t width,
                                       std::uint32_t height, std::size_t stride, int quality);
  // Single-channel gray JPEG of the green bytes of the same pixels.
  std::span<const std::uint8_t> gray(const std::uint8_t* pixels, std::uint32_t width,
                                     std::uint32_t height, std::size_t stride, int quality);

 private:
  std::span<const std::uint8_t> compress(const std::uint8_t* pixels, std::uint32_t width,
                                         std::uint32_t height, std::size_t stride, int format,
                                         int subsampling, int quality);

  void* handle_ = nullptr;  // tjhandle
  unsigned char* buffer_ = nullptr;
  unsigned long capacity_ = 0;
  std::vector<std::uint8_t> gray_pixels_;
};

}  // namespace zov_desktop::rfb::encoder
