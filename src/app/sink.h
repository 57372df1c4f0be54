#pragma once
// The status sink of the agent: every status change goes to the pages as the
// event "status", then the window reaction runs on the main thread.

#include "platform/shell/shell.h"
#include "session/status_sink.h"

namespace zov_desktop::app {

class Sink final : public session::StatusSink {
 public:
  explicit Sink(platform::shell::App& app) : app_(app) {}

  // Any thread: requests the emit here, then posts sync_windows with a copy
  // of `status`. Never touches a window itself.
  void status(const session::Status& status) override;

 private:
  platform::shell::App& app_;
};

}  // namespace zov_desktop::app
