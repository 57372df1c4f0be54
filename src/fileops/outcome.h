#pragma once
// The result of one file operation and its "file.op.result" message.

#include <cstdint>
#include <string_view>
#include <variant>

#include "fileops/error.h"
#include "json/json.h"

namespace zov_desktop::fileops {

// `done` counts the entries the operation completed, also when it ended with
// an error or a cancel.
struct Ok {
  std::uint64_t done = 0;
  friend bool operator==(const Ok&, const Ok&) = default;
};
struct Err {
  Code code;
  std::uint64_t done = 0;
  friend bool operator==(const Err&, const Err&) = default;
};
using Outcome = std::variant<Ok, Err>;

// {"done","id","ok":true,"t":"file.op.result"}, or with "ok" false and the
// code in "error". Also answers operations that never started ("FORBIDDEN",
// "TRANSFER_BUSY", "IO_ERROR" when no thread could be started).
json::Value result(std::string_view id, const Outcome& outcome);

}  // namespace zov_desktop::fileops
