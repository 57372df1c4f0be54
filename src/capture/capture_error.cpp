#include "capture/capture_error.h"

namespace zov_desktop::capture {

std::string CaptureError::display() const {
  switch (kind) {
    case NotPermitted:
      return "screen capture is not permitted";
    case NoDisplay:
      return "no display to capture";
    case Failed:
      return "capture failed: " + text;
    case Unsupported:
      return "screen capture is not supported on this platform";
  }
  return "capture failed: " + text;
}

}  // namespace zov_desktop::capture
