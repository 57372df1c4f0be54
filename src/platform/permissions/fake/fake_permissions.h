#pragma once
// A permission platform for tests: the test sets what is granted and the
// computer name; every request, prompt and program start is recorded, in
// order. Thread-safe.

#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/permissions/permissions_platform.h"

namespace zov_desktop::platform::permissions::fake {

class Platform final : public PermissionsPlatform {
 public:
  // What calls() records.
  static constexpr const char* kScreenCaptureRequest = "screen_capture_request";
  static constexpr const char* kAccessibilityPrompt = "accessibility_prompt";
  // A program start is recorded as "start <program> <argument>".

  void set_screen_capture(bool granted);
  void set_accessibility(bool trusted);
  void set_computer_name(std::optional<std::string> name);

  // The requests, prompts and program starts so far, oldest first.
  std::vector<std::string> calls() const;
  // The programs started so far end now.
  void end_programs();

  bool screen_capture_preflight() override;
  bool screen_capture_request() override;
  bool accessibility_trusted() override;
  bool accessibility_trusted_with_prompt() override;
  std::optional<std::string> computer_name() override;
  bool start_program(const std::string& program, const std::string& argument,
                     std::function<void()> ended = {}) override;

 private:
  mutable std::mutex mutex_;
  bool screen_capture_ = true;
  bool accessibility_ = true;
  std::optional<std::string> computer_name_;
  std::vector<std::string> calls_;
  std::vector<std::function<void()>> running_;  // what runs when they end
};

}  // namespace zov_desktop::platform::permissions::fake
