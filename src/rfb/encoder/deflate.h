#pragma once
// The one persistent zlib stream (Tight stream 0) of an encoder: never
// reset, so later rectangles reuse the dictionary of earlier ones; each
// rectangle ends with a sync flush on a byte boundary.

#include <zlib.h>

#include <cstdint>
#include <span>
#include <vector>

namespace zov_desktop::rfb::encoder {

class Deflater {
 public:
  Deflater();
  ~Deflater();
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The compressed form of `data`, continuing the stream; the first call's
  // output starts with the zlib header. Valid until the next call.
  std::span<const std::uint8_t> compress(std::span<const std::uint8_t> data);

 private:
  z_stream stream_{};
  std::vector<std::uint8_t> buffer_;
};

}  // namespace zov_desktop::rfb::encoder
