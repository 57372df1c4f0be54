#pragma once
// Pieces of the code redemption that belong to the device API's vocabulary.

#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"

namespace zov_desktop::api {

inline constexpr std::string_view kAgentVersion = "0.1.4";

// The nine digits of a typed code with spaces, hyphen-minus and the dashes
// U+2010 to U+2015 removed; none when anything else is left over.
std::optional<std::string> normalize_code(std::string_view code);

// {"code","device_name" (only when not empty after trimming),"model","zov_version"}.
json::Value redeem_body(std::string_view code, std::string_view model, const std::optional<std::string>& device_name);

// A copy of the member when `value` is an object and the member a string.
std::optional<std::string> str_member(const json::Value& value, std::string_view name);

}  // namespace zov_desktop::api
