#pragma once
// The "last_drop" object that the next "hello" carries after an online link
// ended for a temporary reason, and which ends count as temporary.

#include <cstdint>

#include "json/json.h"
#include "link/end_reason.h"

namespace zov_desktop::session {

// 1001, 1006, 1011, 1012, 1013 and 4503; every other code is final.
bool is_temporary_close(std::uint16_t code);

// A ping or write time-out, an input/output error, or a close with a
// temporary code.
bool is_temporary(const link::EndReason& reason);

// {"after_sec", "code" (closes only), "in_session", "transfer": false,
// "why"}; `after_sec` is cut to 100 days and negative values count as 0.
json::Value last_drop(const link::EndReason& reason, double after_sec, bool in_session);

}  // namespace zov_desktop::session
