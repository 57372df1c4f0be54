#include "stream/output.h"

#include <algorithm>

namespace zov_desktop::stream {

bool send_rfb(link::OutgoingSender& outgoing, std::span<const std::uint8_t> bytes) {
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), max_binary_message);
    if (!outgoing.blocking_send(link::Outgoing::binary(link::Bytes(bytes.begin(), bytes.begin() + n)))) {
      return false;
    }
    bytes = bytes.subspan(n);
  }
  return true;
}

bool send_json(link::OutgoingSender& outgoing, const json::Value& value) {
  return outgoing.blocking_send(link::Outgoing::text(json::write(value)));
}

std::vector<std::uint8_t> desktop_size_update(std::uint16_t width, std::uint16_t height) {
  return {0,
          0,
          0,
          1,  // FramebufferUpdate, padding, one rectangle
          0,
          0,
          0,
          0,  // x, y
          std::uint8_t(width >> 8),
          std::uint8_t(width),
          std::uint8_t(height >> 8),
          std::uint8_t(height),
          0xff,
          0xff,
          0xff,
          0x21};  // -223
}

namespace {

void gray_pixels(std::uint8_t* p, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i, p += 4) {
    const auto y = std::uint8_t((77u * p[2] + 150u * p[1] + 29u * p[0]) >> 8);
    p[0] = p[1] = p[2] = y;
  }
}

}  // namespace

void to_gray(frame::Frame& frame) { gray_pixels(frame.pixels.data(), frame.pixels.size() / 4); }

void to_gray(frame::Frame& frame, const frame::Changes& changed) {
  if (changed.everything) {
    to_gray(frame);
    return;
  }
  for (const frame::Rect& r : changed.rects) {
    const std::uint32_t x_end = std::min<std::uint32_t>(frame.width, r.x + r.w);
    const std::uint32_t y_end = std::min<std::uint32_t>(frame.height, r.y + r.h);
    for (std::uint32_t y = r.y; y < y_end && r.x < x_end; ++y) {
      gray_pixels(frame.pixels.data() + (std::size_t{y} * frame.width + r.x) * 4, x_end - r.x);
    }
  }
}

}  // namespace zov_desktop::stream
