#pragma once
// The seam between the viewer's input and the system: one implementation per
// platform, called only from the streaming thread.

#include <cstdint>

#include "input/keysym.h"

namespace zov_desktop::input {

// RFB pointer button mask bits.
namespace buttons {
inline constexpr std::uint8_t left = 0x01;
inline constexpr std::uint8_t middle = 0x02;
inline constexpr std::uint8_t right = 0x04;
inline constexpr std::uint8_t wheel_up = 0x08;
inline constexpr std::uint8_t wheel_down = 0x10;
inline constexpr std::uint8_t wheel_left = 0x20;
inline constexpr std::uint8_t wheel_right = 0x40;
}  // namespace buttons

class Injector {
 public:
  virtual ~Injector() = default;

  // Injects a key action as system input.
  virtual void key(const keysym::Action& action, bool down) = 0;

  // Injects a pointer move or drag at (x, y) in desktop points, then presses
  // and releases of the buttons whose bits changed, then wheel turns.
  virtual void pointer(std::uint8_t previous_buttons, std::uint8_t buttons, double x, double y) = 0;
};

}  // namespace zov_desktop::input
