#include "platform/capture/x11/pointer_hints.h"

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace zov_desktop::platform::capture::x11 {
namespace {

std::mutex registry_mutex;
std::vector<PointerHints*>& registry() {
  static std::vector<PointerHints*> hints;
  return hints;
}

}  // namespace

PointerHints::PointerHints(std::string display, int wake_fd) : display_(std::move(display)), wake_fd_(wake_fd) {
  std::lock_guard lock(registry_mutex);
  registry().push_back(this);
}

PointerHints::~PointerHints() {
  std::lock_guard lock(registry_mutex);
  auto& hints = registry();
  hints.erase(std::remove(hints.begin(), hints.end(), this), hints.end());
}

std::optional<std::pair<int, int>> PointerHints::take() {
  std::lock_guard lock(registry_mutex);
  return std::exchange(latest_, std::nullopt);
}

void note_pointer_moved(const std::string& display, int x, int y) {
  std::lock_guard lock(registry_mutex);
  for (PointerHints* hints : registry()) {
    if (hints->display_ != display) continue;
    hints->latest_ = std::pair{x, y};
    const std::uint64_t one = 1;
    [[maybe_unused]] const ssize_t n = write(hints->wake_fd_, &one, sizeof one);
  }
}

}  // namespace zov_desktop::platform::capture::x11
