#pragma once
// Which of the three privacy permissions the agent lacks. A plain value,
// computed afresh by every check and never stored.

#include <array>
#include <string_view>

#include "json/json.h"

namespace zov_desktop::permissions {

struct Missing {
  bool screen_recording = false;  // capturing the screen
  bool accessibility = false;     // injecting input
  bool full_disk_access = false;  // reaching every file; recommended, never required

  friend bool operator==(const Missing&, const Missing&) = default;
};

// The JSON member names in declared order, for writers that keep that order
// (the idle status).
struct MissingField {
  std::string_view name;
  bool Missing::*flag;
};
inline constexpr std::array<MissingField, 3> kMissingFields{{
    {"screen_recording", &Missing::screen_recording},
    {"accessibility", &Missing::accessibility},
    {"full_disk_access", &Missing::full_disk_access},
}};

// {"accessibility":..,"full_disk_access":..,"screen_recording":..}; the value
// model sorts the members (the redeem command's permissions error).
json::Value to_json(const Missing& missing);

}  // namespace zov_desktop::permissions
