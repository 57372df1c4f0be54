#pragma once
// Raw pixels in any true-colour format the server accepts.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "rfb/pixel_format.h"

namespace zov_desktop::rfb::encoder {

class RawWriter {
 public:
  explicit RawWriter(const PixelFormat& format);

  // Appends `width` x `height` blue-green-red-alpha pixels, rows `stride`
  // bytes apart, in the viewer's format.
  void write(std::vector<std::uint8_t>& out, const std::uint8_t* pixels, std::uint32_t width,
             std::uint32_t height, std::size_t stride) const;

  // One pixel's value: each component scaled to its maximum (rounded) and
  // shifted into place.
  std::uint32_t value(std::uint8_t red, std::uint8_t green, std::uint8_t blue) const {
    return red_[red] | green_[green] | blue_[blue];
  }

 private:
  // Per component, the shifted value of each byte.
  std::array<std::uint32_t, 256> red_{}, green_{}, blue_{};
  unsigned bytes_per_pixel_ = 4;
  bool big_endian_ = false;
};

}  // namespace zov_desktop::rfb::encoder
