#pragma once

#include "session/status.h"

namespace zov_desktop::session {

// Where status changes are reported. Called once after every stored change,
// after the manager's mutex is released, on the thread that made the change:
// implementations must be callable from any thread.
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual void status(const Status& status) = 0;
};

}  // namespace zov_desktop::session
