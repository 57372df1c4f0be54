#pragma once
// The canvas: one picture of all displays, filled by the streams' writers
// and copied by grab or lent by view, always behind its one mutex.

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "frame/changes.h"
#include "frame/frame.h"

namespace zov_desktop::capture::macos {

struct Shared {
  // Every alpha byte 255: the writers make what they copy opaque.
  frame::Frame picture;
  // Counts the frames written, so a grab with nothing new since the last
  // one does nothing.
  std::uint64_t generation = 0;
  // Where writers wrote since the capturer last brought its picture up to
  // date; everything at first.
  frame::Changes written = frame::Changes::all();
  // Why a display's stream stopped by itself (its rendered error): the
  // picture no longer follows the desktop, and every grab fails.
  std::optional<std::string> stopped;
};

// Shared together with the mutex that guards it; held through a shared
// pointer by the capturer and by every writer.
struct Canvas {
  std::mutex mutex;
  Shared shared;
  // Called by a writer after each frame it wrote, once it let go of the
  // mutex that guards this too; may be empty.
  std::function<void()> ring;
};

}  // namespace zov_desktop::capture::macos
