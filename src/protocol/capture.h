#pragma once
// The capture settings of a session, as carried in "session.start",
// "capture.set", "session.accept" and "capture.state".

#include <cstdint>
#include <optional>

#include "json/json.h"

namespace zov_desktop::protocol {

enum class Color : std::uint8_t { Full, Gray };

struct Capture {
  std::uint32_t max_fps = 10;          // 1 to 30
  std::uint32_t max_long_side = 1280;  // 480 to 1920
  Color color = Color::Full;
  std::uint32_t jpeg_quality = 6;      // 1 to 9

  // The settings in `value`, or none when it is not an object or any of the
  // four members is missing or out of range. Other members are ignored, so a
  // "capture.set" message can be read as it stands.
  static std::optional<Capture> from_value(const json::Value& value);

  // {"color","jpeg_quality","max_fps","max_long_side"}.
  json::Value to_value() const;

  friend bool operator==(const Capture&, const Capture&) = default;
};

}  // namespace zov_desktop::protocol
