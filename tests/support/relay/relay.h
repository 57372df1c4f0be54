#pragma once
// A local WebSocket relay for tests, run in-process on its own thread,
// bound to 127.0.0.1 on a port the system picks, with TLS from a test CA
// (the same tls::Ca as the HTTPS test server, when given) or plain TCP.
//
// Each accepted connection follows the next pushed Script (then the default
// one): accept or refuse the handshake or never answer it, answer the first
// text message ("hello") with a welcome or not, answer pings or not. While
// it is open a test can send any text, binary, close or raw frame, end the
// TCP connection without a close frame, and stop or resume reading. Every
// frame received is recorded with the moment it arrived.
//
// The WebSocket framing is written here by hand (not with a library) so
// that a test controls every byte: a relay that does not answer pings is
// not something a WebSocket library offers.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/tls/pki.h"

namespace zov_desktop::test::relay {

using Clock = std::chrono::steady_clock;

enum class Handshake {
  Accept,  // 101 Switching Protocols
  Refuse,  // 403 Forbidden, then the connection closes
  Silent,  // the request is read and never answered
};

struct Script {
  Handshake handshake = Handshake::Accept;
  // Sent in answer to the first text message; none: never.
  std::optional<std::string> welcome = std::string(R"({"t":"welcome","v":2})");
  bool answer_pings = true;

  static Script no_welcome() {
    Script s;
    s.welcome.reset();
    return s;
  }
  static Script welcoming(std::string welcome) {
    Script s;
    s.welcome = std::move(welcome);
    return s;
  }
};

struct Frame {
  enum class Kind { Text, Binary, Ping, Pong, Close };
  Kind kind = Kind::Text;
  std::string payload;              // a whole message; for Close: the reason
  std::optional<std::uint16_t> code;  // Close only, when it carried one
  Clock::time_point at;
};

// One accepted connection. Its actions run in order on the relay's thread;
// they do nothing once the connection is gone.
class Peer {
 public:
  struct Impl;
  explicit Peer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

  // The handshake request (target and headers, names in lower case); empty
  // until it has been read.
  std::string target() const;
  std::map<std::string, std::string> headers() const;

  void send_text(std::string text);
  void send_binary(std::string bytes);
  // A close frame: with `code` (and `reason`) or, without a code, empty.
  void send_close(std::optional<std::uint16_t> code = std::nullopt, std::string reason = {});
  // Bytes written as they are, for hand-made frames.
  void send_raw(std::string bytes);
  // Closes the TCP connection (for TLS after a close_notify-less cut).
  void end();
  void stop_reading();
  void resume_reading();
  void set_answer_pings(bool answer);

  // A viewer's way in: listens on 127.0.0.1 and returns the port. Bytes
  // from the one TCP client accepted there go to the agent as binary
  // messages, and the agent's binary messages go to that client instead of
  // being recorded. Empty when the connection is gone.
  std::optional<std::uint16_t> bridge_tcp();

  std::vector<Frame> received() const;
  // Texts received, in order.
  std::vector<std::string> texts() const;
  // Waits until `pred` holds for what was received so far.
  bool wait_until(const std::function<bool(const std::vector<Frame>&)>& pred,
                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits for the `n`-th (from 1) frame of `kind`.
  std::optional<Frame> wait_frame(Frame::Kind kind, std::size_t n = 1,
                                  std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  // Waits until the agent closed the TCP connection (or it failed); the
  // moment it was seen.
  std::optional<Clock::time_point> wait_gone(std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;

 private:
  std::shared_ptr<Impl> impl_;
};

struct Options {
  bool tls = true;
  // The CA issuing the certificate; none: the relay makes its own.
  const tls::Ca* ca = nullptr;
  std::vector<std::string> names = {"localhost", "127.0.0.1"};
  // The receive buffer of accepted sockets; 0 leaves the system's.
  int receive_buffer = 0;
};

class Relay {
 public:
  explicit Relay(Options options = {});
  ~Relay();
  Relay(const Relay&) = delete;
  Relay& operator=(const Relay&) = delete;

  const tls::Ca& ca() const;
  std::uint16_t port() const;
  // "wss://127.0.0.1:<port><path>" ("ws://" without TLS).
  std::string url(const std::string& path = "/ws") const;

  void push_script(Script script);
  void set_default_script(Script script);

  // Waits for the `index`-th (from 0) accepted connection.
  std::optional<Peer> wait_peer(std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(20)) const;
  std::size_t connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zov_desktop::test::relay
