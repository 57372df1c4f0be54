#include "rfb/encoder/tight.h"

#include <array>

namespace zov_desktop::rfb::encoder {

void compact_len(std::vector<std::uint8_t>& out, std::size_t length) {
  if (length < 128) {
    out.push_back(static_cast<std::uint8_t>(length));
  } else if (length < 16384) {
    out.push_back(static_cast<std::uint8_t>((length & 0x7f) | 0x80));
    out.push_back(static_cast<std::uint8_t>(length >> 7));
  } else {
    out.push_back(static_cast<std::uint8_t>((length & 0x7f) | 0x80));
    out.push_back(static_cast<std::uint8_t>(((length >> 7) & 0x7f) | 0x80));
    out.push_back(static_cast<std::uint8_t>((length >> 14) & 0xff));
  }
}

int jpeg_quality_of_level(std::uint32_t level) {
  static constexpr std::array<int, 10> table = {5, 10, 15, 25, 37, 50, 60, 70, 75, 80};
  return table[level > 9 ? 9 : level];
}

}  // namespace zov_desktop::rfb::encoder
