#pragma once
// The capturer of the macOS agent: one capture stream per display, each
// delivering frames already scaled to its display's rectangle of the
// picture, copied by its Writer into the one shared canvas. Written against
// the capture framework layer of src/platform/capture (on this system its
// X11 implementation).

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "capture/capturer.h"
#include "capture/macos/shared.h"
#include "permissions/missing.h"
#include "platform/capture/screen_capture.h"

namespace zov_desktop::capture::macos {

class MacCapturer : public Capturer {
 public:
  // What open reaches of the system; empty members take the real ones.
  struct System {
    std::shared_ptr<platform::capture::ScreenCapture> framework;  // default: X11 on DISPLAY
    std::function<permissions::Missing()> check;                   // default: permissions::check
  };

  // Checks Screen Recording (without it nothing else is tried), lists the
  // displays, lays them out for `max_long_side` and starts one stream per
  // display; blocks while the framework answers. Any failing step fails the
  // whole open, stopping the streams already started.
  static Expected<std::unique_ptr<MacCapturer>> open(std::uint32_t max_long_side);
  static Expected<std::unique_ptr<MacCapturer>> open(std::uint32_t max_long_side, System system);

  // Stops every stream, waiting for each; errors there are ignored.
  ~MacCapturer() override;
  MacCapturer(const MacCapturer&) = delete;
  MacCapturer& operator=(const MacCapturer&) = delete;

  const Layout& layout() const override { return layout_; }

  // Copies the canvas under its mutex. Fails only once a stream stopped by
  // itself (the displays changed): the layout no longer fits them, and a
  // new capturer must be opened.
  Expected<frame::Frame> grab() override;

  // Copies only what the writers wrote since the previous call, and nothing
  // at all when no frame arrived since; after a view, everything. Fails as
  // grab.
  Expected<frame::Changes> grab_into(frame::Frame& picture) override;

  // Lends the canvas itself, under its mutex, so the writers wait until
  // `use` returns. Fails as grab, without calling `use`.
  std::optional<CaptureError> view(const PictureUse& use) override;

  // Flushes every stream in turn: what they have pending is written into
  // the canvas before this returns.
  void refresh() override;

  // Rung by the writers after every frame they copy into the canvas.
  bool ring_on_change(std::function<void()> ring) override;

 private:
  MacCapturer(Layout layout, std::shared_ptr<Canvas> canvas,
              std::shared_ptr<platform::capture::ScreenCapture> framework,
              std::vector<std::unique_ptr<platform::capture::Stream>> streams);

  Layout layout_;
  std::shared_ptr<Canvas> canvas_;
  std::shared_ptr<platform::capture::ScreenCapture> framework_;  // outlives the streams
  std::vector<std::unique_ptr<platform::capture::Stream>> streams_;  // in display order, started
  // Which of grab_into and view came last (the written changes went to
  // it), and the canvas's generation then.
  enum class Last : std::uint8_t { None, Grab, View };
  Last last_ = Last::None;
  std::uint64_t generation_ = 0;
};

}  // namespace zov_desktop::capture::macos
