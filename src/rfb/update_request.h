#pragma once
// A FramebufferUpdateRequest as the viewer sent it: the region is not
// clipped here; the encoder clips it to the picture.

#include <cstdint>

namespace zov_desktop::rfb {

struct UpdateRequest {
  bool incremental = false;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t w = 0;
  std::uint16_t h = 0;

  friend bool operator==(const UpdateRequest&, const UpdateRequest&) = default;
};

}  // namespace zov_desktop::rfb
