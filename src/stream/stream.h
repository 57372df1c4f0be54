#pragma once
// A session's handle of its streaming thread ("zov-stream"): the sending end
// of the thread's command queue. A session never waits for the thread;
// dropping the handle sends Stop and lets it go. Only the end of the process
// waits (wait_all), so that every stream's last step, the release of the
// keys and buttons the viewer left down, has run.
//
//   auto started = stream::Stream::start(settings, outgoing, ends);
//   if (!started) -> started.error() (the thread could not be started)
//   started.value().reply  -> the picture size or the capture error, once
//   started.value().stream.send(Command::start()) after "session.accept"
//
// Thread: start and the handle from any thread; send never waits.

#include <chrono>
#include <optional>
#include <thread>

#include "capture/capture_error.h"
#include "link/items.h"
#include "protocol/capture.h"
#include "runtime/oneshot.h"
#include "runtime/queue.h"
#include "stream/command.h"
#include "stream/command_queue.h"
#include "stream/run.h"

namespace zov_desktop::stream {

struct Started;

class Stream {
 public:
  // Starts the thread running `run`. Fails with CaptureError::Failed and
  // the system's text when no thread can be started; nothing runs then.
  static capture::Expected<Started> start(const protocol::Capture& settings, link::OutgoingSender outgoing,
                                          runtime::Sender<StreamEnd> ends, System system = {});

  Stream(Stream&& other) noexcept = default;
  Stream& operator=(Stream&& other) noexcept;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;
  ~Stream();

  // Queues `command`; dropped silently once the thread has ended.
  void send(Command command);

  // Waits, at most `timeout`, until every streaming thread of the process
  // has ended; false when one still runs then.
  static bool wait_all(std::chrono::milliseconds timeout);

 private:
  Stream(CommandSender commands, std::thread thread);
  void let_go();

  CommandSender commands_;
  std::optional<std::thread> thread_;
};

struct Started {
  Stream stream;
  runtime::OneshotReceiver<StartReply> reply;
};

}  // namespace zov_desktop::stream
