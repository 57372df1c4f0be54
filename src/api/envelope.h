#pragma once
// The envelope around every device API answer: {"error": false, "data": ...}
// or {"error": true, "code": ..., "retryable": ...}.

#include "api/error.h"
#include "json/json.h"

namespace zov_desktop::api {

// "data" (null when absent) of a success envelope; Refused (code "UNKNOWN"
// when absent or not a text, retryable false unless a boolean true) of a
// refusal; Network "not an envelope" when `answer` is not an object with a
// boolean "error".
Result<json::Value> parse_envelope(const json::Value& answer);

}  // namespace zov_desktop::api
