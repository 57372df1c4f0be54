#pragma once
// The permissions of a session, as the session confirmation gives them in
// its "permissions" member. A small plain value, copied where needed.

#include <cstdint>
#include <optional>

#include "json/json.h"

namespace zov_desktop::protocol {

struct Permissions {
  std::uint32_t file_max_mb = 0;  // 1 to 512: the largest file moved, in MiB
  bool clipboard = false;
  bool file_transfer = false;     // download, upload, listing
  bool file_manage = false;       // make, rename, delete, move, copy

  // None when `value` is not an object, "clipboard" or "file_transfer" is not
  // a boolean, or "file_max_mb" is not an integer from 1 to 512. A missing or
  // non-boolean "file_manage" reads as false.
  static std::optional<Permissions> from_value(const json::Value& value);

  friend bool operator==(const Permissions&, const Permissions&) = default;
};

}  // namespace zov_desktop::protocol
