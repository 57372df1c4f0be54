#pragma once
// The error codes of file requests that this module answers, and a small
// value-or-error type for its functions.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zov_desktop::fileops {

// The codes keep the texts of the file protocol (see code_text).
enum class Code : std::uint8_t {
  Cancelled,        // "CANCELLED"
  FilePathRefused,  // "FILE_PATH_REFUSED"
  FileNotFound,     // "FILE_NOT_FOUND"
  FileReadFailed,   // "FILE_READ_FAILED"
  Exists,           // "EXISTS"
  TooMany,          // "TOO_MANY"
  FileNoSpace,      // "FILE_NO_SPACE"
  IoError,          // "IO_ERROR"
  Unsupported,      // "UNSUPPORTED"
  TransferBusy,     // "TRANSFER_BUSY"
  Forbidden,        // "FORBIDDEN"
};

// The code as it travels in replies, for example "FILE_NOT_FOUND".
std::string_view code_text(Code code);

struct Error {
  Code code;

  // One line: the code followed by what it means, "EXISTS: the target exists".
  std::string display() const;

  friend bool operator==(const Error&, const Error&) = default;
};

// An operating-system error number as the file protocol reports it: 28
// (ENOSPC) is "FILE_NO_SPACE", everything else "IO_ERROR".
Error os_error(int error_number);

// A value or an Error.
template <class T>
class Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
  Expected(Error error) : state_(error) {}         // NOLINT
  Expected(Code code) : state_(Error{code}) {}     // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }

  const T& value() const& { return std::get<0>(state_); }
  T& value() & { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const T& operator*() const& { return value(); }
  const T* operator->() const { return &value(); }
  T* operator->() { return &value(); }

  // Only when !ok().
  Error error() const { return std::get<1>(state_); }

 private:
  std::variant<T, Error> state_;
};

}  // namespace zov_desktop::fileops
