#pragma once
// A viewer of a streaming thread that runs on an X display with the real
// capturer and XTest injection: it greets the thread, keeps a framebuffer
// of what the Raw and DesktopSize updates showed, and keeps the
// "capture.state" messages that came between them.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "frame/frame.h"
#include "json/json.h"
#include "link/items.h"
#include "protocol/capture.h"
#include "runtime/queue.h"
#include "stream/command.h"
#include "stream/command_queue.h"
#include "stream/run.h"
#include "stream/viewer.h"

namespace zov_desktop::stream::test {

// The real capturer and XTest injection on `display`.
System x11_system(const std::string& display);

class LiveViewer {
 public:
  // Starts the thread on `display`, greets it and sends `encodings`; the
  // framebuffer has the size of its ServerInit.
  LiveViewer(const std::string& display, const protocol::Capture& settings, std::vector<std::int32_t> encodings);
  ~LiveViewer();  // stops the thread and waits for it
  LiveViewer(const LiveViewer&) = delete;
  LiveViewer& operator=(const LiveViewer&) = delete;

  void send(Bytes bytes) { commands_.send(Command::data(std::move(bytes))); }

  // Asks for updates, incremental ones after the first, and applies them
  // until `good` holds for the framebuffer; false when it did not within
  // `patience`.
  bool until(const std::function<bool(const frame::Frame&)>& good, std::chrono::seconds patience);

  const frame::Frame& framebuffer() const { return framebuffer_; }
  // Every "capture.state" so far, in order.
  const std::vector<json::Value>& states() const { return states_; }
  std::size_t resizes() const { return resizes_; }

 private:
  // The next binary message, keeping text ones; empty after `wait`.
  Bytes next_binary(std::chrono::steady_clock::duration wait);
  // Applies one whole FramebufferUpdate; false when none came in `wait`.
  bool apply_update(std::chrono::steady_clock::duration wait);

  CommandSender commands_;
  runtime::Receiver<link::Outgoing> out_;
  runtime::Receiver<StreamEnd> ends_;
  std::thread thread_;
  Bytes incoming_;  // an update's bytes so far
  frame::Frame framebuffer_;
  std::vector<json::Value> states_;
  std::size_t resizes_ = 0;
};

}  // namespace zov_desktop::stream::test
