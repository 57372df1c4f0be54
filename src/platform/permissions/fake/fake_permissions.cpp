#include "platform/permissions/fake/fake_permissions.h"

namespace zov_desktop::platform::permissions::fake {

void Platform::set_screen_capture(bool granted) {
  std::lock_guard lock(mutex_);
  screen_capture_ = granted;
}

void Platform::set_accessibility(bool trusted) {
  std::lock_guard lock(mutex_);
  accessibility_ = trusted;
}

void Platform::set_computer_name(std::optional<std::string> name) {
  std::lock_guard lock(mutex_);
  computer_name_ = std::move(name);
}

std::vector<std::string> Platform::calls() const {
  std::lock_guard lock(mutex_);
  return calls_;
}

bool Platform::screen_capture_preflight() {
  std::lock_guard lock(mutex_);
  return screen_capture_;
}

bool Platform::screen_capture_request() {
  std::lock_guard lock(mutex_);
  calls_.emplace_back(kScreenCaptureRequest);
  return screen_capture_;
}

bool Platform::accessibility_trusted() {
  std::lock_guard lock(mutex_);
  return accessibility_;
}

bool Platform::accessibility_trusted_with_prompt() {
  std::lock_guard lock(mutex_);
  calls_.emplace_back(kAccessibilityPrompt);
  return accessibility_;
}

std::optional<std::string> Platform::computer_name() {
  std::lock_guard lock(mutex_);
  return computer_name_;
}

bool Platform::start_program(const std::string& program, const std::string& argument, std::function<void()> ended) {
  std::lock_guard lock(mutex_);
  calls_.push_back("start " + program + " " + argument);
  if (ended) running_.push_back(std::move(ended));
  return true;
}

void Platform::end_programs() {
  std::vector<std::function<void()>> ended;
  {
    std::lock_guard lock(mutex_);
    ended.swap(running_);
  }
  for (auto& e : ended) e();
}

}  // namespace zov_desktop::platform::permissions::fake
