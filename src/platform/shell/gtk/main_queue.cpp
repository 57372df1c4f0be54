#include "platform/shell/gtk/main_queue.h"

#include <glib.h>

namespace zov_desktop::platform::shell::gtk {

bool MainQueue::post(std::function<void()> work) {
  std::lock_guard lock(mutex_);
  if (closed_) return false;
  work_.push_back(std::move(work));
  if (!wake_pending_) {
    wake_pending_ = true;
    // The source keeps the queue alive until it has run.
    auto* self = new std::shared_ptr<MainQueue>(shared_from_this());
    g_idle_add_full(G_PRIORITY_DEFAULT, &MainQueue::drain, self,
                    [](gpointer p) { delete static_cast<std::shared_ptr<MainQueue>*>(p); });
  }
  return true;
}

void MainQueue::close() {
  std::deque<std::function<void()>> dropped;
  std::lock_guard lock(mutex_);
  closed_ = true;
  dropped.swap(work_);
}

int MainQueue::drain(void* data) {
  (*static_cast<std::shared_ptr<MainQueue>*>(data))->run_all();
  return G_SOURCE_REMOVE;
}

void MainQueue::run_all() {
  for (;;) {
    std::function<void()> item;
    {
      std::lock_guard lock(mutex_);
      if (closed_ || work_.empty()) {
        wake_pending_ = false;
        return;
      }
      item = std::move(work_.front());
      work_.pop_front();
    }
    item();
  }
}

}  // namespace zov_desktop::platform::shell::gtk
