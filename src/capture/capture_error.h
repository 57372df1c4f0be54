#pragma once
// Why the screen cannot be captured, with the one-line texts that the
// streaming thread logs; and a small value-or-error type for the capturers.

#include <cstdint>
#include <string>
#include <utility>
#include <variant>

namespace zov_desktop::capture {

struct CaptureError {
  enum Kind : std::uint8_t {
    NotPermitted,  // "screen capture is not permitted"
    NoDisplay,     // "no display to capture"
    Failed,        // "capture failed: {text}"
    Unsupported,   // "screen capture is not supported on this platform"
  };

  CaptureError(Kind kind, std::string text = {}) : kind(kind), text(std::move(text)) {}  // NOLINT
  static CaptureError failed(std::string text) { return {Failed, std::move(text)}; }

  Kind kind;
  std::string text;  // what failed; Failed only

  std::string display() const;

  friend bool operator==(const CaptureError&, const CaptureError&) = default;
};

// A value or a CaptureError.
template <class T>
class Expected {
 public:
  Expected(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
  Expected(CaptureError error) : state_(std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const CaptureError& error() const { return std::get<1>(state_); }  // only when !ok()

 private:
  std::variant<T, CaptureError> state_;
};

}  // namespace zov_desktop::capture
