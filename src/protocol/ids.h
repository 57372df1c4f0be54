#pragma once
// Validators of the identifiers that travel in control messages and answers.

#include <string_view>

namespace zov_desktop::protocol {

// 36 bytes: hexadecimal digits of either case with '-' at offsets 8, 13, 18
// and 23. No braces, no version or variant check.
bool is_uuid(std::string_view text);

// 43 bytes of the URL-safe Base64 alphabet (letters, digits, '-', '_'; no '=').
bool is_ticket(std::string_view text);

}  // namespace zov_desktop::protocol
