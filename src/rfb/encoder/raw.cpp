#include "rfb/encoder/raw.h"

namespace zov_desktop::rfb::encoder {
namespace {

void fill_table(std::array<std::uint32_t, 256>& table, std::uint16_t max, std::uint8_t shift) {
  for (std::uint32_t v = 0; v < 256; ++v) {
    const std::uint32_t scaled = (std::uint32_t{max} * v + 127) / 255;
    table[v] = scaled << (shift % 32);
  }
}

}  // namespace

RawWriter::RawWriter(const PixelFormat& format)
    : bytes_per_pixel_(format.bits_per_pixel == 8 ? 1 : format.bits_per_pixel == 16 ? 2 : 4),
      big_endian_(format.big_endian) {
  fill_table(red_, format.red_max, format.red_shift);
  fill_table(green_, format.green_max, format.green_shift);
  fill_table(blue_, format.blue_max, format.blue_shift);
}

void RawWriter::write(std::vector<std::uint8_t>& out, const std::uint8_t* pixels,
                      std::uint32_t width, std::uint32_t height, std::size_t stride) const {
  const std::size_t start = out.size();
  out.resize(start + std::size_t{width} * height * bytes_per_pixel_);
  std::uint8_t* o = out.data() + start;
  const unsigned n = bytes_per_pixel_;
  for (std::uint32_t row = 0; row < height; ++row) {
    const std::uint8_t* p = pixels + row * stride;
    for (std::uint32_t col = 0; col < width; ++col, p += 4, o += n) {
      const std::uint32_t v = value(p[2], p[1], p[0]);
      for (unsigned k = 0; k < n; ++k) {
        const unsigned byte = big_endian_ ? n - 1 - k : k;
        o[k] = static_cast<std::uint8_t>(v >> (8 * byte));
      }
    }
  }
}

}  // namespace zov_desktop::rfb::encoder
