#include "stream/stream.h"

#include <pthread.h>

#include <system_error>
#include <utility>

namespace zov_desktop::stream {

capture::Expected<Started> Stream::start(const protocol::Capture& settings, link::OutgoingSender outgoing,
                                         runtime::Sender<StreamEnd> ends, System system) {
  auto [commands, receiver] = command_queue();
  auto [reply_sender, reply] = runtime::oneshot<StartReply>();
  try {
    std::thread thread([settings, receiver = std::move(receiver), outgoing = std::move(outgoing),
                        ends = std::move(ends), reply_sender = std::move(reply_sender),
                        system = std::move(system)]() mutable {
      pthread_setname_np(pthread_self(), "zov-stream");
      run(settings, std::move(receiver), std::move(outgoing), std::move(ends), std::move(reply_sender),
          std::move(system));
    });
    return Started{Stream(std::move(commands), std::move(thread)), std::move(reply)};
  } catch (const std::system_error& error) {
    return capture::CaptureError::failed(error.what());
  }
}

Stream::Stream(CommandSender commands, std::thread thread)
    : commands_(std::move(commands)), thread_(std::move(thread)) {}

Stream& Stream::operator=(Stream&& other) noexcept {
  if (this != &other) {
    let_go();
    commands_ = std::move(other.commands_);
    thread_ = std::exchange(other.thread_, std::nullopt);
  }
  return *this;
}

Stream::~Stream() { let_go(); }

void Stream::send(Command command) { commands_.send(std::move(command)); }

void Stream::let_go() {
  if (!thread_) return;
  commands_.send(Command::stop());
  if (thread_->joinable()) thread_->detach();
  thread_.reset();
}

}  // namespace zov_desktop::stream
