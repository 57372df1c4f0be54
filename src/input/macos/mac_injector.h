#pragma once
// The macOS injector: key actions and pointer states of the viewer become
// synthetic keyboard, mouse and scroll-wheel events posted at the HID event
// tap, each from a fresh event source. Used only from the streaming thread;
// it has no lock.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "input/injector.h"
#include "platform/input/event_services.h"

namespace zov_desktop::input::macos {

class MacInjector : public Injector {
 public:
  explicit MacInjector(std::shared_ptr<platform::input::EventServices> events);

  void key(const keysym::Action& action, bool down) override;
  void pointer(std::uint8_t previous_buttons, std::uint8_t buttons, double x, double y) override;

  // The modifier keys the viewer holds, as the events' flag word.
  std::uint64_t flags() const { return flags_; }

 private:
  // Each posts one event with the given flag word; an event whose source or
  // event cannot be made is skipped. False only when there was no source.
  bool post_key(std::uint16_t code, bool down, std::uint64_t flags, const std::u16string* text = nullptr);
  void post_mouse(platform::input::EventType type, double x, double y, std::int32_t button,
                  std::optional<std::int64_t> click_state);
  void post_scroll(std::int32_t vertical, std::int32_t horizontal);

  void named(keysym::Key key, bool down);
  void shortcut(char32_t character, bool down);
  void text(char32_t character, bool down);
  void press(std::int32_t button, platform::input::EventType type, double x, double y);

  std::shared_ptr<platform::input::EventServices> events_;
  std::uint64_t flags_ = 0;
  std::int64_t click_count_ = 0;
  platform::input::Uptime last_press_time_{};
  double last_press_x_ = 0;
  std::int32_t last_press_button_ = -1;  // -1: no press yet
  double last_press_y_ = 0;
};

}  // namespace zov_desktop::input::macos
