#include "app/sink.h"

#include "app/windows.h"

namespace zov_desktop::app {

void Sink::status(const session::Status& status) {
  // A failed emit is dropped; the windows still follow the status.
  (void)app_.emit("status", status.to_json());
  platform::shell::App& app = app_;
  (void)app_.run_on_main_thread([&app, copy = status] { sync_windows(app, copy); });
}

}  // namespace zov_desktop::app
