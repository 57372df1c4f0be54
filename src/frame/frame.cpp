#include "frame/frame.h"

namespace zov_desktop::frame {

Frame Frame::blank(std::uint32_t width, std::uint32_t height) {
  Frame frame;
  frame.pixels.assign(std::size_t{width} * height * 4, 0);
  frame.width = width;
  frame.height = height;
  return frame;
}

}  // namespace zov_desktop::frame
