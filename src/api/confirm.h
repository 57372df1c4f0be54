#pragma once
// The answer to "/zov/sessions/confirm".

#include <cstdint>
#include <string>

#include "api/error.h"
#include "json/json.h"
#include "protocol/permissions.h"

namespace zov_desktop::api {

struct Confirmation {
  std::string admin_name;  // cleaned; may be empty
  protocol::Permissions permissions;
  std::uint64_t idle_timeout_sec = 0;  // carried, not acted on
  std::uint64_t max_session_sec = 0;   // carried, not acted on

  friend bool operator==(const Confirmation&, const Confirmation&) = default;
};

// Checks in this order, failing with BadAnswer naming the first member that
// fails: "admin_name" (a text of 1 to 128 characters as received),
// "permissions" (Permissions::from_value), "limits" (present, an object with
// non-negative integer "idle_timeout_sec" and "max_session_sec").
Result<Confirmation> parse_confirm(const json::Value& data);

}  // namespace zov_desktop::api
