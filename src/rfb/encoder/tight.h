#pragma once
// Pieces of the Tight encoding that the encoder writes.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zov_desktop::rfb::encoder {

// Compression-control bytes: fill, JPEG, and basic on zlib stream 0
// without a filter byte or stream reset.
inline constexpr std::uint8_t tight_fill = 0x80;
inline constexpr std::uint8_t tight_jpeg = 0x90;
inline constexpr std::uint8_t tight_basic = 0x00;

// Basic data shorter than this goes out uncompressed, without a length.
inline constexpr std::size_t tight_min_to_compress = 12;

// Appends Tight's compact form of `length`: one to three bytes, seven bits
// each, the high bit marking that another byte follows.
void compact_len(std::vector<std::uint8_t>& out, std::size_t length);

// Appends one Tight pixel: red, green, blue, whatever the viewer's shifts.
inline void put_tpixel(std::vector<std::uint8_t>& out, std::uint8_t red, std::uint8_t green,
                       std::uint8_t blue) {
  out.insert(out.end(), {red, green, blue});
}

// The JPEG quality (1 to 100) of quality level 0 to 9; above 9 as 9.
int jpeg_quality_of_level(std::uint32_t level);

}  // namespace zov_desktop::rfb::encoder
