#include "api/error.h"

namespace zov_desktop::api {

ApiError ApiError::refused(std::string code, bool retryable) { return {Kind::Refused, std::move(code), retryable}; }

ApiError ApiError::network(std::string text) { return {Kind::Network, std::move(text), false}; }

ApiError ApiError::bad_answer(std::string_view member) { return {Kind::BadAnswer, std::string(member), false}; }

std::string ApiError::display() const {
  switch (kind_) {
    case Kind::Refused: return "refused: " + text_;
    case Kind::Network: return "network: " + text_;
    case Kind::BadAnswer: return "bad answer: " + text_;
  }
  return text_;
}

}  // namespace zov_desktop::api
