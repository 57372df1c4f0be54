#pragma once

#include "session/status.h"

namespace zov_desktop::session {

// Where status changes are reported. Called once after every stored change,
// after the manager's mutex is released, on the thread that made the change:
// implementations must be callable from any thread. Reports are delivered
// one at a time in the order the statuses were stored, so a sink may read or
// store statuses itself, but must not wait for another thread that stores
// one (that thread waits for this report to end first).
class StatusSink {
 public:
  virtual ~StatusSink() = default;
  virtual void status(const Status& status) = 0;
};

}  // namespace zov_desktop::session
