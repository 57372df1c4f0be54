#pragma once
// Builders of the control messages the agent sends. Each returns one JSON
// object and sends nothing; written with json::write, its members come out
// in sorted order, for example {"reason":"busy","t":"session.reject"}.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "json/json.h"
#include "protocol/capture.h"

namespace zov_desktop::protocol {

// The "caps" the agent announces in every "hello", in this order.
inline constexpr std::string_view kCaps[] = {"clipboard", "file", "file_ack", "file_ops"};

// The first message of every connection. `last_drop` is included unchanged
// when given.
json::Value hello(std::string_view ticket, std::string_view version, std::string_view model,
                  const std::optional<json::Value>& last_drop = std::nullopt);

json::Value session_accept(std::string_view session_uid, std::uint32_t w, std::uint32_t h,
                           const Capture& capture);

json::Value session_reject(std::string_view reason);

json::Value session_end(std::string_view session_uid, std::string_view reason);

// The settings' four members with "t", "w", "h", "rotation", "capturing" and,
// when given, "reason".
json::Value capture_state(const Capture& capture, std::uint32_t w, std::uint32_t h, bool capturing,
                          const std::optional<std::string>& reason = std::nullopt);

// "ref" only when given; a given empty ref is written as "".
json::Value error(std::string_view code, std::string_view message,
                  const std::optional<std::string>& ref = std::nullopt);

}  // namespace zov_desktop::protocol
