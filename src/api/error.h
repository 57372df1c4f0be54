#pragma once
// The one error kind of the device API client, and the result of its calls.

#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace zov_desktop::api {

class ApiError {
 public:
  enum class Kind { Refused, Network, BadAnswer };

  // The envelope said "error": true.
  static ApiError refused(std::string code, bool retryable);
  // Sending or reading failed, or the answer was no envelope.
  static ApiError network(std::string text);
  // A member of "data" failed the caller's check; `member` is its name.
  static ApiError bad_answer(std::string_view member);

  Kind kind() const { return kind_; }
  // Refused: the code. Network: the text. BadAnswer: the member name.
  const std::string& text() const { return text_; }
  // Refused only; never acted on.
  bool retryable() const { return retryable_; }

  // "refused: {code}", "network: {text}", "bad answer: {member}".
  std::string display() const;

  friend bool operator==(const ApiError&, const ApiError&) = default;

 private:
  ApiError(Kind kind, std::string text, bool retryable)
      : kind_(kind), text_(std::move(text)), retryable_(retryable) {}
  Kind kind_;
  std::string text_;
  bool retryable_;
};

// A value or an ApiError.
template <class T>
class Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}       // NOLINT: implicit by design
  Result(ApiError error) : v_(std::in_place_index<1>, std::move(error)) {}  // NOLINT: implicit by design

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() { return std::get<0>(v_); }
  const T& value() const { return std::get<0>(v_); }
  const ApiError& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, ApiError> v_;
};

}  // namespace zov_desktop::api
