#include "api/envelope.h"

namespace zov_desktop::api {

Result<json::Value> parse_envelope(const json::Value& answer) {
  const auto error = json::bool_member(answer, "error");
  if (!error) return ApiError::network("not an envelope");
  if (*error) {
    const auto code = json::text_member(answer, "code");
    const auto retryable = json::bool_member(answer, "retryable");
    return ApiError::refused(code ? std::string(*code) : std::string("UNKNOWN"), retryable.value_or(false));
  }
  if (const auto* data = json::member(answer, "data")) return json::Value(*data);
  return json::Value(nullptr);
}

}  // namespace zov_desktop::api
