#include "input/macos/mac_injector.h"

#include <chrono>
#include <cmath>

#include "input/mac_keycode.h"
#include "timing/timing.h"

namespace zov_desktop::input::macos {
namespace {

namespace pf = platform::input;
using pf::EventType;
using K = keysym::Key::Kind;

// Two presses of one button this close in time and place make a double click.
constexpr std::chrono::milliseconds double_click_interval{400};
constexpr double double_click_distance = 4.0;

// The line count of one wheel notch.
constexpr std::int32_t lines_per_notch = 3;

std::u16string utf16(char32_t c) {
  if (c < 0x10000) return std::u16string(1, static_cast<char16_t>(c));
  const char32_t v = c - 0x10000;
  return {static_cast<char16_t>(0xd800 + (v >> 10)), static_cast<char16_t>(0xdc00 + (v & 0x3ff))};
}

std::uint64_t modifier_bit(K kind) {
  switch (kind) {
    case K::Shift_L:
    case K::Shift_R: return pf::flags::shift;
    case K::Control_L:
    case K::Control_R: return pf::flags::control;
    case K::Alt_L:
    case K::Alt_R: return pf::flags::option;
    case K::Meta_L:
    case K::Meta_R: return pf::flags::command;
    default: return 0;
  }
}

struct ButtonRow {
  std::uint8_t mask;
  std::int32_t number;
  EventType press;
  EventType release;
};

// Handled in this order: left, right, middle.
constexpr ButtonRow button_table[] = {
    {buttons::left, pf::mouse_button::left, EventType::LeftMouseDown, EventType::LeftMouseUp},
    {buttons::right, pf::mouse_button::right, EventType::RightMouseDown, EventType::RightMouseUp},
    {buttons::middle, pf::mouse_button::center, EventType::OtherMouseDown, EventType::OtherMouseUp},
};

}  // namespace

MacInjector::MacInjector(std::shared_ptr<pf::EventServices> events) : events_(std::move(events)) {}

bool MacInjector::post_key(std::uint16_t code, bool down, std::uint64_t flags, const std::u16string* text) {
  auto source = events_->create_source();
  if (!source) return false;
  auto event = events_->keyboard_event(*source, code, down);
  source.reset();
  if (!event) return true;
  if (text != nullptr) event->unicode = *text;
  event->flags = flags;
  events_->post(*event);
  return true;
}

void MacInjector::post_mouse(EventType type, double x, double y, std::int32_t button,
                             std::optional<std::int64_t> click_state) {
  auto source = events_->create_source();
  if (!source) return;
  auto event = events_->mouse_event(*source, type, pf::Point{x, y}, button);
  source.reset();
  if (!event) return;
  if (click_state) event->click_state = *click_state;
  event->flags = flags_;
  events_->post(*event);
}

void MacInjector::post_scroll(std::int32_t vertical, std::int32_t horizontal) {
  auto source = events_->create_source();
  if (!source) return;
  auto event = events_->scroll_line_event(*source, 2, vertical, horizontal, 0);
  source.reset();
  if (!event) return;
  event->flags = flags_;
  events_->post(*event);
}

void MacInjector::key(const keysym::Action& action, bool down) {
  if (const auto* n = action.get_if<keysym::Action::Named>()) {
    named(n->key, down);
  } else if (const auto* s = action.get_if<keysym::Action::Shortcut>()) {
    shortcut(s->character, down);
  } else if (const auto* t = action.get_if<keysym::Action::Text>()) {
    text(t->character, down);
  }
}

void MacInjector::named(keysym::Key key, bool down) {
  // Left and right share one bit: releasing either clears it.
  if (const std::uint64_t bit = modifier_bit(key.kind)) {
    if (down) {
      flags_ |= bit;
    } else {
      flags_ &= ~bit;
    }
  }
  const auto code = keysym::mac_keycode(key);
  if (!code) return;
  post_key(*code, down, flags_);
}

void MacInjector::shortcut(char32_t character, bool down) {
  const auto key = keysym::mac_keycode_for_char(character);
  if (!key) return;
  if (key->needs_shift && (flags_ & pf::flags::shift) == 0) {
    const std::uint64_t shifted = flags_ | pf::flags::shift;
    if (down) {
      post_key(keysym::kVK_Shift, true, shifted);
      post_key(key->code, true, shifted);
      post_key(keysym::kVK_Shift, false, flags_);
    } else {
      post_key(key->code, false, shifted);
    }
    return;
  }
  post_key(key->code, down, key->needs_shift ? flags_ | pf::flags::shift : flags_);
}

void MacInjector::text(char32_t character, bool down) {
  if (!down) return;
  // The text replaces whatever key code 0 would type; no modifiers apply.
  const std::u16string units = utf16(character);
  if (!post_key(0, true, 0, &units)) return;
  post_key(0, false, 0, &units);
}

void MacInjector::press(std::int32_t button, EventType type, double x, double y) {
  const pf::Uptime now = events_->now();
  const pf::Uptime elapsed = now < last_press_time_ ? pf::Uptime{0} : now - last_press_time_;
  const bool again = last_press_button_ != -1 &&
                     elapsed <= timing::scaled(double_click_interval) && last_press_button_ == button &&
                     std::abs(x - last_press_x_) <= double_click_distance &&
                     std::abs(y - last_press_y_) <= double_click_distance;
  click_count_ = again ? click_count_ + 1 : 1;
  last_press_time_ = now;
  last_press_x_ = x;
  last_press_button_ = button;
  last_press_y_ = y;
  post_mouse(type, x, y, button, click_count_);
}

void MacInjector::pointer(std::uint8_t previous, std::uint8_t now, double x, double y) {
  // The move goes first, on every call; a held button makes it a drag, left
  // before right before middle.
  if (now & buttons::left) {
    post_mouse(EventType::LeftMouseDragged, x, y, pf::mouse_button::left, std::nullopt);
  } else if (now & buttons::right) {
    post_mouse(EventType::RightMouseDragged, x, y, pf::mouse_button::right, std::nullopt);
  } else if (now & buttons::middle) {
    post_mouse(EventType::OtherMouseDragged, x, y, pf::mouse_button::center, std::nullopt);
  } else {
    post_mouse(EventType::MouseMoved, x, y, pf::mouse_button::left, std::nullopt);
  }

  const std::uint8_t pressed = now & ~previous;
  const std::uint8_t released = previous & ~now;
  for (const ButtonRow& row : button_table) {
    if (pressed & row.mask) press(row.number, row.press, x, y);
    if (released & row.mask) post_mouse(row.release, x, y, row.number, click_count_ < 2 ? 1 : click_count_);
  }

  const int up = (pressed & buttons::wheel_up) ? 1 : 0;
  const int down = (pressed & buttons::wheel_down) ? 1 : 0;
  const int left = (pressed & buttons::wheel_left) ? 1 : 0;
  const int right = (pressed & buttons::wheel_right) ? 1 : 0;
  if ((up ^ down) || (left ^ right)) {
    post_scroll(lines_per_notch * up - lines_per_notch * down, lines_per_notch * left - lines_per_notch * right);
  }
}

}  // namespace zov_desktop::input::macos
