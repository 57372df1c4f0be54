#include "api/confirm.h"

#include "api/clean_name.h"

namespace zov_desktop::api {

Result<Confirmation> parse_confirm(const json::Value& data) {
  const auto name = json::text_member(data, "admin_name");
  if (!name) return ApiError::bad_answer("admin_name");
  const std::size_t chars = char_count(*name);
  if (chars < 1 || chars > kMaxNameChars) return ApiError::bad_answer("admin_name");

  const auto* permissions_value = json::member(data, "permissions");
  const auto permissions = permissions_value ? protocol::Permissions::from_value(*permissions_value) : std::nullopt;
  if (!permissions) return ApiError::bad_answer("permissions");

  const auto* limits = json::member(data, "limits");
  if (!limits) return ApiError::bad_answer("limits");

  Confirmation out;
  out.admin_name = clean_name(*name);
  out.permissions = *permissions;
  const auto idle = json::uint_member(*limits, "idle_timeout_sec");
  const auto max_session = json::uint_member(*limits, "max_session_sec");
  if (!idle || !max_session) return ApiError::bad_answer("limits");
  out.idle_timeout_sec = *idle;
  out.max_session_sec = *max_session;
  return out;
}

}  // namespace zov_desktop::api
