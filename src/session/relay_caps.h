#pragma once
// What the relay announced about itself in "session.start".

#include <optional>
#include <vector>

#include "json/json.h"

namespace zov_desktop::session {

// True when some element of "relay_caps" (given only when that member is an
// array) is exactly the text "file_ack"; then uploads are acknowledged.
bool relay_supports_file_ack(const std::optional<std::vector<json::Value>>& caps);

}  // namespace zov_desktop::session
