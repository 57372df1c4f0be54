#include "platform/permissions/x11/x11_permissions.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

#include <xcb/xcb.h>

#include "platform/permissions/x11/machine_info.h"
#include "platform/permissions/x11/start_detached.h"

// XCB rather than Xlib: errors come back per request instead of through
// Xlib's process-wide handlers, whose default ends the process.

namespace zov_desktop::platform::permissions::x11 {
namespace {

// xcb_connect reads the authority file name through libXau, whose cached
// buffer is not safe against concurrent first use (it leaks or worse);
// connections of this platform are opened one at a time.
std::mutex connect_mutex;

xcb_connection_t* connect(int* screen_number) {
  std::lock_guard lock(connect_mutex);
  return xcb_connect(nullptr, screen_number);
}

class Connection {
 public:
  Connection() : c_(connect(&screen_number_)) {}
  ~Connection() { xcb_disconnect(c_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  bool ok() const { return xcb_connection_has_error(c_) == 0; }
  xcb_connection_t* get() const { return c_; }

  // The root window of the screen DISPLAY names; 0 when there is none.
  xcb_window_t root() const {
    auto it = xcb_setup_roots_iterator(xcb_get_setup(c_));
    for (int i = 0; it.rem > 0; ++i, xcb_screen_next(&it)) {
      if (i == screen_number_) return it.data->root;
    }
    return 0;
  }

 private:
  int screen_number_ = 0;
  xcb_connection_t* c_;
};

bool root_readable() {
  Connection conn;
  if (!conn.ok()) return false;
  const xcb_window_t root = conn.root();
  if (root == 0) return false;
  const auto cookie = xcb_get_image(conn.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, root, 0, 0, 1, 1, ~0u);
  xcb_generic_error_t* error = nullptr;
  xcb_get_image_reply_t* reply = xcb_get_image_reply(conn.get(), cookie, &error);
  const bool readable = reply != nullptr && error == nullptr;
  std::free(reply);
  std::free(error);
  return readable;
}

bool has_xtest() {
  Connection conn;
  if (!conn.ok()) return false;
  static constexpr char kName[] = "XTEST";
  const auto cookie = xcb_query_extension(conn.get(), std::strlen(kName), kName);
  xcb_query_extension_reply_t* reply = xcb_query_extension_reply(conn.get(), cookie, nullptr);
  const bool present = reply != nullptr && reply->present != 0;
  std::free(reply);
  return present;
}

}  // namespace

bool Platform::screen_capture_preflight() { return root_readable(); }

// There is no system request on X11; the answer is the current state.
bool Platform::screen_capture_request() { return root_readable(); }

bool Platform::accessibility_trusted() { return has_xtest(); }

// There is no prompt on X11; the answer is the current state.
bool Platform::accessibility_trusted_with_prompt() { return has_xtest(); }

std::optional<std::string> Platform::computer_name() { return read_pretty_hostname(machine_info_); }

bool Platform::start_program(const std::string& program, const std::string& argument, std::function<void()> ended) {
  return start_detached(program, argument, std::move(ended)) > 0;
}

Platform& shared() {
  static Platform platform;
  return platform;
}

}  // namespace zov_desktop::platform::permissions::x11
