#pragma once
// The screen capturer as the streaming thread sees it: the layout chosen at
// opening and a copy of the current picture of all displays. Destroying an
// implementation ends its capture.

#include "capture/capture_error.h"
#include "capture/layout.h"
#include "frame/frame.h"

namespace zov_desktop::capture {

class Capturer {
 public:
  virtual ~Capturer() = default;

  // Fixed for the capturer's life.
  virtual const Layout& layout() const = 0;

  // A copy of the whole picture, every alpha byte 255.
  virtual Expected<frame::Frame> grab() = 0;
};

}  // namespace zov_desktop::capture
