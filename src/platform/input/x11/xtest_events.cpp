#include "platform/input/x11/xtest_events.h"

#include <cmath>
#include <optional>
#include <string>
#include <utility>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "platform/capture/x11/connection.h"
#include "platform/capture/x11/pointer_hints.h"
#include "platform/input/x11/key_codes.h"
#include "platform/input/x11/keyboard.h"

namespace zov_desktop::platform::input::x11 {
namespace {

class XSource : public EventSource {};

// Root pixel of a desktop point, kept within X's coordinate range.
bool to_pixel(double v, int& out) {
  if (!std::isfinite(v)) return false;
  out = static_cast<int>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, v))));
  return true;
}

unsigned x_button(std::int32_t button) {
  switch (button) {
    case mouse_button::left: return 1;
    case mouse_button::right: return 3;
    case mouse_button::center: return 2;
    default: return 0;
  }
}

class XTestEvents : public EventServices {
 public:
  explicit XTestEvents(const char* name) {
    // The capture layer's connections are the process's one owner of Xlib's
    // error handlers: X errors on this connection are recorded there instead
    // of reaching another connection's handler, and a lost server marks it
    // broken instead of ending the process.
    std::string why;
    connection_ = capture::x11::Connection::open(name != nullptr ? name : "", why);
    if (!connection_) return;
    display_ = connection_->get();
    int event_base = 0, error_base = 0, major = 0, minor = 0;
    xtest_ = XTestQueryExtension(display_, &event_base, &error_base, &major, &minor) != 0;
    if (xtest_) keyboard_ = std::make_unique<Keyboard>(display_);
  }

  ~XTestEvents() override {
    if (!connection_) return;
    if (keyboard_ && connection_->broken()) {
      // The keymap went with the server; no request can reach it any more.
      keyboard_->forget();
    }
    keyboard_.reset();
    if (!connection_->broken()) XSync(display_, False);
    connection_.reset();
  }

  XTestEvents(const XTestEvents&) = delete;
  XTestEvents& operator=(const XTestEvents&) = delete;

  std::unique_ptr<EventSource> create_source() override {
    if (!usable()) return nullptr;
    return std::make_unique<XSource>();
  }

  std::optional<Event> keyboard_event(const EventSource&, std::uint16_t key_code, bool down) override {
    Event e;
    e.type = down ? EventType::KeyDown : EventType::KeyUp;
    e.key_code = key_code;
    return e;
  }

  std::optional<Event> mouse_event(const EventSource&, EventType type, Point point, std::int32_t button) override {
    Event e;
    e.type = type;
    e.point = point;
    e.button = button;
    return e;
  }

  std::optional<Event> scroll_line_event(const EventSource&, std::uint32_t wheel_count, std::int32_t wheel1,
                                         std::int32_t wheel2, std::int32_t wheel3) override {
    Event e;
    e.type = EventType::ScrollWheel;
    e.wheel_count = wheel_count;
    e.wheel1 = wheel1;
    e.wheel2 = wheel_count >= 2 ? wheel2 : 0;
    e.wheel3 = wheel_count >= 3 ? wheel3 : 0;
    return e;
  }

  void post(const Event& event) override {
    if (!usable()) return;
    switch (event.type) {
      case EventType::KeyDown:
      case EventType::KeyUp: post_key(event); break;
      case EventType::ScrollWheel: post_scroll(event); break;
      default: post_mouse(event); break;
    }
    XFlush(display_);
    // The capture streams draw the cursor there at once: over a window that
    // takes motion the server may tell them nothing of the move.
    if (moved_to_) capture::x11::note_pointer_moved(DisplayString(display_), moved_to_->first, moved_to_->second);
    moved_to_.reset();
  }

  Uptime now() override {
    return std::chrono::duration_cast<Uptime>(std::chrono::steady_clock::now().time_since_epoch());
  }

 private:
  bool usable() const { return xtest_ && !connection_->broken(); }

  void post_key(const Event& event) {
    const bool down = event.type == EventType::KeyDown;
    if (event.unicode && !event.unicode->empty()) {
      // The whole text goes out with the key down; the key up has nothing left to do.
      if (down) type_text(*event.unicode);
      return;
    }
    if (!down) return keyboard_->release(event.key_code);
    const auto keysym = keysym_for_key_code(event.key_code);
    if (keysym) keyboard_->press(event.key_code, *keysym);
  }

  void type_text(const std::u16string& units) {
    for (std::size_t i = 0; i < units.size(); ++i) {
      char32_t c = units[i];
      if (c >= 0xd800 && c <= 0xdbff && i + 1 < units.size() && units[i + 1] >= 0xdc00 && units[i + 1] <= 0xdfff) {
        c = 0x10000 + ((c - 0xd800) << 10) + (units[i + 1] - 0xdc00);
        ++i;
      } else if (c >= 0xd800 && c <= 0xdfff) {
        continue;  // a lone surrogate types nothing
      }
      if (connection_->broken()) return;
      keyboard_->type(c);
    }
  }

  bool move_to(Point p) {
    int x = 0, y = 0;
    if (!to_pixel(p.x, x) || !to_pixel(p.y, y)) return false;
    XTestFakeMotionEvent(display_, DefaultScreen(display_), x, y, CurrentTime);
    moved_to_ = std::pair{x, y};
    return true;
  }

  void post_mouse(const Event& event) {
    if (!move_to(event.point)) return;
    bool down = false;
    switch (event.type) {
      case EventType::LeftMouseDown:
      case EventType::RightMouseDown:
      case EventType::OtherMouseDown: down = true; break;
      case EventType::LeftMouseUp:
      case EventType::RightMouseUp:
      case EventType::OtherMouseUp: down = false; break;
      default: return;  // a move or a drag: the motion was all
    }
    const unsigned button = x_button(event.button);
    keyboard_->before_pointer();
    if (button != 0) XTestFakeButtonEvent(display_, button, down ? True : False, CurrentTime);
  }

  void click(unsigned button, std::int32_t lines) {
    // One click per wheel notch of three lines, at least one.
    const std::int64_t clicks = (std::abs(static_cast<std::int64_t>(lines)) + 2) / 3;
    for (std::int64_t i = 0; i < clicks && i < 64; ++i) {
      XTestFakeButtonEvent(display_, button, True, CurrentTime);
      XTestFakeButtonEvent(display_, button, False, CurrentTime);
    }
  }

  void post_scroll(const Event& event) {
    keyboard_->before_pointer();
    if (event.wheel1 > 0) click(4, event.wheel1);
    if (event.wheel1 < 0) click(5, event.wheel1);
    if (event.wheel2 > 0) click(6, event.wheel2);
    if (event.wheel2 < 0) click(7, event.wheel2);
  }

  std::unique_ptr<capture::x11::Connection> connection_;
  Display* display_ = nullptr;
  bool xtest_ = false;
  std::unique_ptr<Keyboard> keyboard_;
  std::optional<std::pair<int, int>> moved_to_;  // by the event being posted
};

}  // namespace

std::shared_ptr<EventServices> open_events(const char* display_name) {
  return std::make_shared<XTestEvents>(display_name);
}

}  // namespace zov_desktop::platform::input::x11
