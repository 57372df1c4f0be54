#pragma once
// Why an open link ended, and the connect step's error kind.

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

namespace zov_desktop::link {

// The code and reason of a received close frame.
struct CloseFrame {
  std::uint16_t code = 0;
  std::string reason;
};

struct EndReason {
  // The relay sent a close message (1005 and "" when it carried no code).
  struct ByPeer {
    std::uint16_t code = 1005;
    std::string reason;
    friend bool operator==(const ByPeer&, const ByPeer&) = default;
  };
  // No pong between two keep-alive ticks.
  struct PingTimeout {
    friend bool operator==(const PingTimeout&, const PingTimeout&) = default;
  };
  // One outgoing message was not written within its deadline.
  struct WriteTimeout {
    friend bool operator==(const WriteTimeout&, const WriteTimeout&) = default;
  };
  // The connection failed, or ended without a close message.
  struct Io {
    std::string text;
    friend bool operator==(const Io&, const Io&) = default;
  };

  using Value = std::variant<ByPeer, PingTimeout, WriteTimeout, Io>;

  EndReason() = default;
  template <typename V>
    requires std::is_constructible_v<Value, V&&>
  EndReason(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  // The variant name; ByPeer { code: 4503, reason: "busy" }, Io("...").
  // Texts are quoted with their control characters escaped.
  std::string debug() const;

  friend bool operator==(const EndReason&, const EndReason&) = default;

  Value value;
};

// ByPeer from a received close message: its frame's code and reason, or 1005
// and an empty reason when it carried no frame.
EndReason closed_by_peer(const std::optional<CloseFrame>& frame);

// The failure of the connect step, before the link is open.
class LinkError {
 public:
  struct Connect {
    std::string cause;  // TCP, TLS or WebSocket handshake failure
  };
  struct NoWelcome {};
  struct ClosedBeforeWelcome {
    EndReason reason;
  };
  struct BadWelcome {};

  using Value = std::variant<Connect, NoWelcome, ClosedBeforeWelcome, BadWelcome>;

  template <typename V>
    requires std::is_constructible_v<Value, V&&>
  LinkError(V&& v) : value(std::forward<V>(v)) {}  // NOLINT: implicit from each variant

  // "connect failed: {}", "no welcome in time", "closed before welcome",
  // "bad welcome".
  std::string display() const;

  Value value;
};

}  // namespace zov_desktop::link
