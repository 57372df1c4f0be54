#pragma once
// Work for the GTK main thread, run in the order it was posted. Posting is
// possible from any thread until the queue is closed.

#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace zov_desktop::platform::shell::gtk {

class MainQueue : public std::enable_shared_from_this<MainQueue> {
 public:
  bool post(std::function<void()> work);
  // Main thread: drops what is queued; later posts fail.
  void close();

 private:
  static int drain(void* data);
  void run_all();

  std::mutex mutex_;
  std::deque<std::function<void()>> work_;
  bool wake_pending_ = false;
  bool closed_ = false;
};

}  // namespace zov_desktop::platform::shell::gtk
