#pragma once
// Window and monitor geometry as the shell reports it.

#include <cstdint>

namespace zov_desktop::platform::shell {

// Physical pixels.
struct Position {
  std::int32_t x = 0;
  std::int32_t y = 0;
  friend bool operator==(const Position&, const Position&) = default;
};
struct Size {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};

// Logical pixels.
struct LogicalSize {
  double width = 0;
  double height = 0;
  friend bool operator==(const LogicalSize&, const LogicalSize&) = default;
};

// The part of a screen that panels and docks leave free, in physical pixels.
struct WorkArea {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  friend bool operator==(const WorkArea&, const WorkArea&) = default;
};

struct Monitor {
  WorkArea work_area;
  double scale_factor = 1;  // physical pixels per logical pixel
  friend bool operator==(const Monitor&, const Monitor&) = default;
};

}  // namespace zov_desktop::platform::shell
