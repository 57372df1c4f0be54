#pragma once
// The screen capturer as the streaming thread sees it: the layout chosen at
// opening and a copy of the current picture of all displays. Destroying an
// implementation ends its capture.

#include <functional>
#include <optional>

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

  // The current picture, as grab_into leaves it, and where it changed since
  // the previous view (everything for the first view, and for one after a
  // grab_into).
  using PictureUse = std::function<void(const frame::Frame& picture, const frame::Changes& changed)>;

  // Runs `use` on the current picture while nothing changes it; the error
  // when there is none. This form keeps a picture of its own up to date
  // through grab_into; a capturer that holds the picture itself lends it,
  // which saves a copy of the whole picture.
  virtual std::optional<CaptureError> view(const PictureUse& use) {
    auto changed = grab_into(viewed_);
    if (!changed) return changed.error();
    use(viewed_, changed.value());
    return std::nullopt;
  }

  // Brings the picture up to date with the screen now, where the capture
  // can be asked to, so that the grab_into or view right after it sees
  // what is there instead of what was read up to a frame interval ago.
  // The default does nothing.
  virtual void refresh() {}

  // Has `ring` called, on any thread, whenever something is written that a
  // later grab_into or view would report, so that a caller with nothing new
  // can sleep until then; replaces the one set before. False when this
  // capturer cannot tell (the forms above: every grab may differ), and the
  // caller must keep grabbing to find out.
  virtual bool ring_on_change(std::function<void()> ring) {
    (void)ring;
    return false;
  }

 private:
  frame::Frame viewed_;  // view's own picture, in the form above
};

}  // namespace zov_desktop::capture
