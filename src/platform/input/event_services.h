#pragma once
// What the agent needs of the system's synthetic input events: an event
// source of the HID system state, keyboard, mouse and line-unit scroll-wheel
// events carrying a modifier flag word, posting at the HID event tap (where
// hardware input enters), and the monotonic clock used to count clicks.
// Numbers (event types, flag bits, key codes) are the macOS ones; other
// implementations translate them.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace zov_desktop::platform::input {

// Modifier bits of the flag word.
namespace flags {
inline constexpr std::uint64_t shift = 0x20000;
inline constexpr std::uint64_t control = 0x40000;
inline constexpr std::uint64_t option = 0x80000;
inline constexpr std::uint64_t command = 0x100000;
}  // namespace flags

enum class EventType : std::uint32_t {
  LeftMouseDown = 1,
  LeftMouseUp = 2,
  RightMouseDown = 3,
  RightMouseUp = 4,
  MouseMoved = 5,
  LeftMouseDragged = 6,
  RightMouseDragged = 7,
  KeyDown = 10,
  KeyUp = 11,
  ScrollWheel = 22,
  OtherMouseDown = 25,
  OtherMouseUp = 26,
  OtherMouseDragged = 27,
};

// Mouse button numbers.
namespace mouse_button {
inline constexpr std::int32_t left = 0;
inline constexpr std::int32_t right = 1;
inline constexpr std::int32_t center = 2;
}  // namespace mouse_button

struct Point {
  double x = 0;
  double y = 0;
  bool operator==(const Point&) const = default;
};

// One synthetic event. The fields that do not belong to its type stay at
// their defaults.
struct Event {
  EventType type = EventType::MouseMoved;
  std::uint64_t flags = 0;

  // Keyboard events (KeyDown, KeyUp).
  std::uint16_t key_code = 0;
  std::optional<std::u16string> unicode;  // the text the key types, in place of its own

  // Mouse events.
  Point point;
  std::int32_t button = 0;
  std::int64_t click_state = 0;

  // Scroll-wheel events, in lines: wheel 1 vertical (up positive),
  // wheel 2 horizontal (left positive), wheel 3 unused here.
  std::uint32_t wheel_count = 0;
  std::int32_t wheel1 = 0;
  std::int32_t wheel2 = 0;
  std::int32_t wheel3 = 0;

  bool operator==(const Event&) const = default;
};

// A monotonic clock reading that does not advance while the system sleeps.
using Uptime = std::chrono::nanoseconds;

// An event source of the HID system state; released when destroyed.
class EventSource {
 public:
  virtual ~EventSource() = default;
};

class EventServices {
 public:
  virtual ~EventServices() = default;

  // A fresh source of the HID system state; null when none can be made.
  virtual std::unique_ptr<EventSource> create_source() = 0;

  // The events; none when one cannot be made. The flag word starts at 0.
  virtual std::optional<Event> keyboard_event(const EventSource& source, std::uint16_t key_code, bool down) = 0;
  virtual std::optional<Event> mouse_event(const EventSource& source, EventType type, Point point,
                                           std::int32_t button) = 0;
  virtual std::optional<Event> scroll_line_event(const EventSource& source, std::uint32_t wheel_count,
                                                 std::int32_t wheel1, std::int32_t wheel2, std::int32_t wheel3) = 0;

  // Posts the event at the HID event tap, synchronously and in call order.
  virtual void post(const Event& event) = 0;

  // The monotonic uptime clock.
  virtual Uptime now() = 0;
};

}  // namespace zov_desktop::platform::input
