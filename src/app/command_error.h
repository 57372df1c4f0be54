#pragma once
// The error of a page command, handed to the page as the call's error:
// {"error":"busy"}, {"error":"locked","until":T}, {"error":"format"},
// {"error":"permissions","missing":{...}} (members sorted).

#include <cstdint>
#include <variant>

#include "json/json.h"
#include "permissions/missing.h"

namespace zov_desktop::app {

struct CommandError {
  struct Busy {};
  struct Locked {
    std::uint64_t until;  // Unix seconds
  };
  struct Format {};
  struct Permissions {
    permissions::Missing missing;
  };

  std::variant<Busy, Locked, Format, Permissions> value;

  json::Value to_json() const;
};

}  // namespace zov_desktop::app
