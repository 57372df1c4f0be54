#pragma once
// Where this process's own input injection just put the pointer, told to
// the capture streams of the same display at once, so that the cursor they
// draw follows the viewer's moves without waiting for the server: over a
// window that takes pointer motion the root hears of no move, and some
// servers send no raw motion for injected ones either.

#include <optional>
#include <string>
#include <utility>

namespace zov_desktop::platform::capture::x11 {

// Tells every stream of `display` (the connection's DisplayString) that the
// pointer was sent to root pixel (x, y). Any thread.
void note_pointer_moved(const std::string& display, int x, int y);

// One stream's subscription: each note for its display is kept (the latest
// wins) and rings `wake_fd`, an eventfd the stream sleeps on.
class PointerHints {
 public:
  PointerHints(std::string display, int wake_fd);
  ~PointerHints();
  PointerHints(const PointerHints&) = delete;
  PointerHints& operator=(const PointerHints&) = delete;

  // The latest position noted since the last call, if any.
  std::optional<std::pair<int, int>> take();

 private:
  friend void note_pointer_moved(const std::string& display, int x, int y);
  const std::string display_;
  const int wake_fd_;
  std::optional<std::pair<int, int>> latest_;  // under the registry's mutex
};

}  // namespace zov_desktop::platform::capture::x11
