#include "stream/stream.h"

#include <pthread.h>

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <system_error>
#include <utility>

namespace zov_desktop::stream {
namespace {

// The streaming threads still running. Never destroyed: a thread that
// outlives the process's last wait may still count itself out while the
// process ends.
struct Running {
  std::mutex mutex;
  std::condition_variable ended;
  std::size_t count = 0;

  void add() {
    std::lock_guard lock(mutex);
    ++count;
  }
  void remove() {
    {
      std::lock_guard lock(mutex);
      --count;
    }
    ended.notify_all();
  }
};

Running& running() {
  static auto* r = new Running;
  return *r;
}

}  // namespace

bool Stream::wait_all(std::chrono::milliseconds timeout) {
  Running& r = running();
  std::unique_lock lock(r.mutex);
  return r.ended.wait_for(lock, timeout, [&] { return r.count == 0; });
}

capture::Expected<Started> Stream::start(const protocol::Capture& settings, link::OutgoingSender outgoing,
                                         runtime::Sender<StreamEnd> ends, System system) {
  auto [commands, receiver] = command_queue();
  auto [reply_sender, reply] = runtime::oneshot<StartReply>();
  running().add();
  try {
    std::thread thread([settings, receiver = std::move(receiver), outgoing = std::move(outgoing),
                        ends = std::move(ends), reply_sender = std::move(reply_sender),
                        system = std::move(system)]() mutable {
      pthread_setname_np(pthread_self(), "zov-stream");
      run(settings, std::move(receiver), std::move(outgoing), std::move(ends), std::move(reply_sender),
          std::move(system));
      // Everything run held (capturer, injector, queue ends) is gone by now.
      running().remove();
    });
    return Started{Stream(std::move(commands), std::move(thread)), std::move(reply)};
  } catch (const std::system_error& error) {
    running().remove();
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
