#pragma once
// A session's handle of its streaming thread ("zov-stream"): the sending end
// of the thread's command queue. The thread is never waited for; dropping
// the handle sends Stop and lets it go.
//
//   auto started = stream::Stream::start(settings, outgoing, ends);
//   if (!started) -> started.error() (the thread could not be started)
//   started.value().reply  -> the picture size or the capture error, once
//   started.value().stream.send(Command::start()) after "session.accept"
//
// Thread: start and the handle from any thread; send never waits.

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
