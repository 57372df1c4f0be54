#include "rfb/encoder/jpeg.h"

#include <turbojpeg.h>

#include <cstdlib>

namespace zov_desktop::rfb::encoder {

JpegCompressor::JpegCompressor() : handle_(tjInitCompress()) {
  if (handle_ == nullptr) std::abort();  // only without memory
}

JpegCompressor::~JpegCompressor() {
  tjFree(buffer_);
  tjDestroy(handle_);
}

std::span<const std::uint8_t> JpegCompressor::colour(const std::uint8_t* pixels,
                                                     std::uint32_t width, std::uint32_t height,
                                                     std::size_t stride, int quality) {
  // TurboJPEG reads the blue-green-red-alpha rows in place; the result is
  // the JPEG of their red, green, blue triples.
  return compress(pixels, width, height, stride, TJPF_BGRX, TJSAMP_420, quality);
}

std::span<const std::uint8_t> JpegCompressor::gray(const std::uint8_t* pixels,
                                                   std::uint32_t width, std::uint32_t height,
                                                   std::size_t stride, int quality) {
  gray_pixels_.resize(std::size_t{width} * height);
  std::uint8_t* out = gray_pixels_.data();
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* p = pixels + row * stride + 1;
    for (std::uint32_t col = 0; col < width; ++col, p += 4) *out++ = *p;
  }
  return compress(gray_pixels_.data(), width, height, width, TJPF_GRAY, TJSAMP_GRAY, quality);
}

std::span<const std::uint8_t> JpegCompressor::compress(const std::uint8_t* pixels,
                                                       std::uint32_t width, std::uint32_t height,
                                                       std::size_t stride, int format,
                                                       int subsampling, int quality) {
  // The worst case of the largest rectangle is allocated once and reused.
  const unsigned long needed =
      tjBufSize(static_cast<int>(width), static_cast<int>(height), TJSAMP_444);
  if (needed > capacity_) {
    tjFree(buffer_);
    buffer_ = tjAlloc(static_cast<int>(needed));
    capacity_ = buffer_ ? needed : 0;
    if (!buffer_) return {};
  }
  unsigned long size = capacity_;
  const int rc = tjCompress2(handle_, pixels, static_cast<int>(width), static_cast<int>(stride),
                             static_cast<int>(height), format, &buffer_, &size, subsampling,
                             quality, TJFLAG_NOREALLOC);
  if (rc != 0) return {};
  return {buffer_, size};
}

}  // namespace zov_desktop::rfb::encoder
