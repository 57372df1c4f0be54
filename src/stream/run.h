#pragma once
// The body of a session's streaming thread: opens the capturer and the input
// injection, answers the picture size, greets the viewer on Start, then
// serves its update requests at most once per frame interval and injects its
// input until Stop, a closed command queue or a failure. Every end after the
// greeting releases the keys and buttons the viewer left down.

#include <cstdint>
#include <functional>
#include <memory>

#include "capture/capturer.h"
#include "link/items.h"
#include "platform/input/event_services.h"
#include "protocol/capture.h"
#include "runtime/oneshot.h"
#include "runtime/queue.h"
#include "stream/command.h"
#include "stream/command_queue.h"

namespace zov_desktop::stream {

// What the thread reaches of the system; empty members take the real ones.
struct System {
  using OpenCapturer =
      std::function<capture::Expected<std::unique_ptr<capture::Capturer>>(std::uint32_t max_long_side)>;
  using OpenEvents = std::function<std::shared_ptr<platform::input::EventServices>()>;

  OpenCapturer open_capturer;  // default: the macOS capturer
  OpenEvents open_events;      // default: the system's input events; called once per stream
};

// Answers on `reply` exactly once before it waits for Start; sends at most
// one StreamEnd on `ends`, without waiting, and none on Stop or a closed
// command queue. Blocks the calling (plain) thread until the stream ends.
void run(protocol::Capture settings, CommandReceiver commands, link::OutgoingSender outgoing,
         runtime::Sender<StreamEnd> ends, runtime::OneshotSender<StartReply> reply, System system = {});

}  // namespace zov_desktop::stream
