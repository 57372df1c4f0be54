#pragma once
// The screen capturer as the streaming thread sees it: the layout chosen at
// opening and a copy of the current picture of all displays. Destroying an
// implementation ends its capture.

#include "capture/capture_error.h"
#include "capture/layout.h"
#include "frame/changes.h"
#include "frame/frame.h"

namespace zov_desktop::capture {

class Capturer {
 public:
  virtual ~Capturer() = default;

  // Fixed for the capturer's life.
  virtual const Layout& layout() const = 0;

  // A copy of the whole picture, every alpha byte 255.
  virtual Expected<frame::Frame> grab() = 0;

  // Brings `picture` up to date as grab would fill it, and says where it
  // changed. `picture` holds what the previous call on this capturer left
  // in it; the first call, or one with a picture of another size, fills it
  // whole. This form copies the whole picture every time.
  virtual Expected<frame::Changes> grab_into(frame::Frame& picture) {
    auto grabbed = grab();
    if (!grabbed) return grabbed.error();
    picture = std::move(grabbed).value();
    return frame::Changes::all();
  }
};

}  // namespace zov_desktop::capture
