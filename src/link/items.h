#pragma once
// The items of the link's two queues.
//
// Outgoing: what any part of the agent asks the writer to send (the online
// task, the streaming thread, the clipboard watcher). Incoming: what the
// reader (and, for its end, the writer) hands to the online task.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "json/json.h"
#include "link/end_reason.h"
#include "runtime/queue.h"

namespace zov_desktop::link {

inline constexpr std::size_t kOutgoingCapacity = 16;
inline constexpr std::size_t kIncomingCapacity = 64;

using Bytes = std::vector<std::uint8_t>;

struct Outgoing {
  // One control message, already written as compact JSON.
  struct Text {
    std::string text;
  };
  // One binary message (RFB data in pieces of at most 65,536 bytes).
  struct Binary {
    Bytes bytes;
  };
  // A close message; the writer stops after it. `reason` is a constant.
  struct Close {
    std::uint16_t code = 1000;
    std::string_view reason;
  };

  using Value = std::variant<Text, Binary, Close>;

  static Outgoing text(std::string message) { return Outgoing{Text{std::move(message)}}; }
  static Outgoing binary(Bytes bytes) { return Outgoing{Binary{std::move(bytes)}}; }
  static Outgoing close(std::uint16_t code, std::string_view reason) { return Outgoing{Close{code, reason}}; }

  Value value;
};

struct Incoming {
  // An object with a member "t" whose value is a string.
  struct Json {
    json::Value value;
  };
  struct Binary {
    Bytes bytes;
  };
  // The link ended; sent at most once by each of the reader and the writer.
  struct Closed {
    EndReason reason;
  };

  using Value = std::variant<Json, Binary, Closed>;

  Value value;
};

using OutgoingSender = runtime::Sender<Outgoing>;
using OutgoingReceiver = runtime::Receiver<Outgoing>;
using IncomingSender = runtime::Sender<Incoming>;
using IncomingReceiver = runtime::Receiver<Incoming>;

}  // namespace zov_desktop::link
