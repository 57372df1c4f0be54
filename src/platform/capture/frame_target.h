#pragma once
// A picture that a stream may write its frames into in place. A screen
// output that keeps such a picture (the capturer's canvas) offers it; a
// stream that reads the screen itself and delivers frames at the display's
// own size may then write each frame there instead of handing it out as a
// sample buffer to be copied, which saves a whole copy of the screen. A
// stream is free to ignore the offer and deliver sample buffers as always.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/capture/sample_buffer.h"

namespace zov_desktop::platform::capture {

class FrameTarget {
 public:
  virtual ~FrameTarget() = default;

  // The frame's part of the picture: `width` x `height` BGRA pixels, rows
  // `stride` bytes apart, every alpha byte 255.
  struct Pixels {
    std::uint8_t* data = nullptr;
    std::size_t stride = 0;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
  };

  // Fills in the frame: changes the pixels it returns (in the frame's
  // pixels), keeping every alpha byte 255, and nothing else.
  using Fill = std::function<std::vector<DirtyRect>(const Pixels& pixels)>;

  virtual std::uint32_t width() const = 0;
  virtual std::uint32_t height() const = 0;

  // Runs `fill` while nothing else reads or writes the picture, then takes
  // what it returned as the frame's changes. Called on the stream's thread.
  virtual void write_frame(const Fill& fill) = 0;
};

}  // namespace zov_desktop::platform::capture
