#pragma once
// A small X client for capture tests: paints BGRX pictures and filled
// rectangles straight onto the root window of a server and moves the
// pointer. Every call waits until the server has done it.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

typedef struct _XDisplay Display;

namespace zov_desktop::test {

class RootPainter {
 public:
  // Throws when the server cannot be reached or its root is not 24-bit.
  explicit RootPainter(const std::string& display);
  ~RootPainter();
  RootPainter(const RootPainter&) = delete;
  RootPainter& operator=(const RootPainter&) = delete;

  // The screen's size when this painter was made or last resized it.
  int width() const { return width_; }
  int height() const { return height_; }

  // `bgrx`: width * height pixels, 4 bytes each, rows without padding.
  void put(int x, int y, int width, int height, const std::vector<std::uint8_t>& bgrx);
  // `rgb` as 0xRRGGBB.
  void fill(int x, int y, int width, int height, std::uint32_t rgb);
  void warp_pointer(int x, int y);
  // Where the pointer is now, in root coordinates. A nested server's pointer
  // follows the parent server's, so a warp there may not stay.
  std::pair<int, int> pointer();
  // What the screen shows (without the cursor): width() x height() BGRX
  // pixels, rows without padding.
  std::vector<std::uint8_t> screen();
  // Gives the screen one of the sizes RandR offers for it (Xephyr
  // -resizeable offers many); throws when it has no such size.
  void resize(int width, int height);

 private:
  ::Display* display_;
  int width_ = 0;
  int height_ = 0;
};

// A test picture of `width` x `height` BGRX pixels that box filters cannot
// flatten: gradients, stripes of one and two pixels and solid blocks.
std::vector<std::uint8_t> test_pattern(int width, int height, std::uint32_t seed = 0);

}  // namespace zov_desktop::test
