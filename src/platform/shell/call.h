#pragma once
// One call from a page through the command bridge: a command name, a JSON
// argument object and the means to answer, exactly once (later answers are
// dropped; a call dropped without an answer is rejected with the shell's
// error). Answers may be given from any thread.

#include <functional>
#include <memory>
#include <string>

#include "json/json.h"

namespace zov_desktop::platform::shell {

class Call {
 public:
  // `answer(ok, json_text)` delivers the result (ok) or the error.
  using Answer = std::function<void(bool ok, std::string json_text)>;

  Call(std::string window_label, std::string command, json::Value args, Answer answer);

  const std::string& window_label() const { return window_label_; }
  const std::string& command() const { return command_; }
  const json::Value& args() const { return args_; }

  void resolve(const json::Value& result) const;
  void reject(const json::Value& error) const;
  // A result that is JSON text already (kept byte for byte).
  void resolve_text(std::string json_text) const;

  // The shell's own errors, as texts.
  void reject_unknown_command() const;
  void reject_bad_argument(const std::string& name) const;
  void reject_unmanaged_state() const;

  // A handle that answers the same call from elsewhere (another thread).
  Call share() const { return *this; }

 private:
  struct Once;
  std::string window_label_;
  std::string command_;
  json::Value args_;
  std::shared_ptr<Once> once_;
};

}  // namespace zov_desktop::platform::shell
