#pragma once
// What the session tells its streaming thread, what the thread answers at its
// start, and why it ended by itself.

#include <cstdint>
#include <variant>
#include <vector>

#include "capture/capture_error.h"
#include "protocol/capture.h"

namespace zov_desktop::stream {

struct Command {
  // The session was accepted: greet the viewer.
  struct Start {};
  // Bytes from the viewer: one binary link message.
  struct Data {
    std::vector<std::uint8_t> bytes;
  };
  // New capture settings from a valid "capture.set".
  struct Capture {
    protocol::Capture settings;
  };
  // The session ends.
  struct Stop {};

  using Value = std::variant<Start, Data, Capture, Stop>;

  static Command start() { return Command{Start{}}; }
  static Command data(std::vector<std::uint8_t> bytes) { return Command{Data{std::move(bytes)}}; }
  static Command capture(const protocol::Capture& settings) { return Command{Capture{settings}}; }
  static Command stop() { return Command{Stop{}}; }

  Value value;
};

// Why the thread ended by itself; an end on Stop or a closed command queue
// reports nothing.
enum class StreamEnd : std::uint8_t {
  CaptureFailed = 0,   // the fourth capture failure in a row
  ProtocolFailed = 1,  // the viewer broke the RFB protocol
  LinkClosed = 2,      // the link's outgoing queue is gone
};

// The size of the captured picture, answered once the capturer is open.
struct PictureSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;

  friend bool operator==(const PictureSize&, const PictureSize&) = default;
};

using StartReply = capture::Expected<PictureSize>;

}  // namespace zov_desktop::stream
