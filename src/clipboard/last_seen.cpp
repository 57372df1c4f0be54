#include "clipboard/last_seen.h"

#include <utility>

namespace zov_desktop::clipboard {

void LastSeen::set(std::string text) {
  std::lock_guard lock(mutex_);
  text_ = std::move(text);
  ++sets_;
}

bool LastSeen::replace_if_changed(const std::string& text) {
  std::lock_guard lock(mutex_);
  if (text_ && *text_ == text) return false;
  text_ = text;
  return true;
}

bool LastSeen::replace_if_changed(const std::string& text, std::uint64_t generation) {
  std::lock_guard lock(mutex_);
  if (generation != sets_) return false;
  if (text_ && *text_ == text) return false;
  text_ = text;
  return true;
}

std::uint64_t LastSeen::generation() const {
  std::lock_guard lock(mutex_);
  return sets_;
}

std::optional<std::string> LastSeen::get() const {
  std::lock_guard lock(mutex_);
  return text_;
}

}  // namespace zov_desktop::clipboard
