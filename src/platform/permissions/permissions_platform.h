#pragma once
// What the permission checks and the device information need of the desktop
// platform: the screen-capture preflight and request, the accessibility trust
// check with and without the system prompt, the computer name, and starting a
// helper program without waiting for it. The agent uses the X11
// implementation (x11/); tests use the recording double (fake/).

#include <functional>
#include <optional>
#include <string>

namespace zov_desktop::platform::permissions {

class PermissionsPlatform {
 public:
  virtual ~PermissionsPlatform() = default;

  // Whether the agent may capture the screen; shows nothing to the user.
  virtual bool screen_capture_preflight() = 0;

  // Asks for screen-capture access; the system may show its own request.
  // Answers whether access is granted now.
  virtual bool screen_capture_request() = 0;

  // Whether the agent may inject input; shows nothing to the user.
  virtual bool accessibility_trusted() = 0;

  // The same answer, letting the system show its Accessibility prompt when
  // the agent is not yet trusted.
  virtual bool accessibility_trusted_with_prompt() = 0;

  // The computer's user-facing name; none when the system has none. The text
  // is meant to be UTF-8 but may not be: callers repair it.
  virtual std::optional<std::string> computer_name() = 0;

  // Starts `program` with the one argument `argument`, with the agent's
  // standard input, output and error, and returns at once; false when it
  // could not be started. The child is reaped in the background, and
  // `ended` (when given) runs once it has ended, on a thread of its own.
  virtual bool start_program(const std::string& program, const std::string& argument,
                             std::function<void()> ended = {}) = 0;
};

}  // namespace zov_desktop::platform::permissions
