#include "platform/shell/call.h"

#include <mutex>
#include <utility>

namespace zov_desktop::platform::shell {

struct Call::Once {
  explicit Once(Answer a) : answer(std::move(a)) {}
  ~Once() {
    if (answer) answer(false, json::write(json::Value("the command ended without an answer")));
  }
  void give(bool ok, std::string text) {
    Answer taken;
    {
      std::lock_guard lock(mutex);
      taken = std::exchange(answer, nullptr);
    }
    if (taken) taken(ok, std::move(text));
  }
  std::mutex mutex;
  Answer answer;
};

Call::Call(std::string window_label, std::string command, json::Value args, Answer answer)
    : window_label_(std::move(window_label)),
      command_(std::move(command)),
      args_(std::move(args)),
      once_(std::make_shared<Once>(std::move(answer))) {}

void Call::resolve(const json::Value& result) const { once_->give(true, json::write(result)); }
void Call::reject(const json::Value& error) const { once_->give(false, json::write(error)); }
void Call::resolve_text(std::string json_text) const { once_->give(true, std::move(json_text)); }

void Call::reject_unknown_command() const { reject(json::Value("command " + command_ + " not found")); }

void Call::reject_bad_argument(const std::string& name) const {
  reject(json::Value("invalid args `" + name + "` for command `" + command_ + "`"));
}

void Call::reject_unmanaged_state() const {
  reject(json::Value("state not managed for command `" + command_ + "`"));
}

}  // namespace zov_desktop::platform::shell
