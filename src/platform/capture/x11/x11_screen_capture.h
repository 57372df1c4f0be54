#pragma once
// The capture framework on X11, the one the agent uses on this system. Each
// call opens its own connection to the X server; each started stream keeps
// one for its capture thread.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "platform/capture/screen_capture.h"
#include "platform/capture/x11/monitors.h"

namespace zov_desktop::platform::capture::x11 {

class X11ScreenCapture : public ScreenCapture {
 public:
  // `display_name` empty: the DISPLAY environment variable.
  explicit X11ScreenCapture(std::string display_name = {});

  // The displays of the default screen (see monitors.h), numbered from 0 in
  // that order. The window arguments mean nothing here.
  Result<ShareableContent> shareable_content(bool excluding_desktop_windows,
                                             bool on_screen_windows_only) override;
  // Windows cannot be left out on X11; the list is kept but unused.
  Result<ContentFilter> make_filter(const DisplayInfo& display,
                                    const std::vector<WindowId>& excluding_windows) override;
  // A stream stops by itself once the displays are no longer those the
  // last shareable_content listed (or, before any, those at its start).
  Result<std::unique_ptr<Stream>> make_stream(const ContentFilter& filter,
                                              const StreamConfiguration& configuration) override;

 private:
  std::string display_name_;
  std::mutex mutex_;
  std::optional<Monitors> listed_;  // by the last shareable_content
};

}  // namespace zov_desktop::platform::capture::x11
