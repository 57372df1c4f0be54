#pragma once
// One open WebSocket connection to the relay, over TCP ("ws") or TLS
// ("wss"), with the link's settings: 1 MiB message and frame limit, 128 KiB
// write buffer, TCP no-delay, "User-Agent: ZOV/0.1.4" on the handshake. The
// WebSocket client answers pings itself; pongs are reported to on_pong.
//
// The socket keeps at most about 128 KiB that it has not sent yet
// (TCP_NOTSENT_LOWAT): a write completes only once the kernel has taken its
// bytes, which it does only below that mark, so what the writer sends next
// (a ping goes at most one queued message after its tick) waits in the
// kernel behind little more than that (two to three seconds at 0.5 Mbit/s)
// instead of the megabytes a send buffer grows to, which on a slow uplink
// held a ping back past the keep-alive's pong deadline.
//
// At most one read and one write may run at a time (ping and close count as
// writes); the reader and the writer of a link share one Connection. Every
// operation runs on the runtime thread. A read started with
// Interruptible::No does not end when its coroutine is cancelled: it ends
// when a message arrives, the close handshake finishes or the socket is
// closed, so aborting the reader never disturbs the writer's close message.
//
// Shared through std::shared_ptr by the connect step, the reader, the writer
// and their pending writes; the socket closes when the last holder goes or
// at close_socket().

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "flavor/flavor.h"
#include "link/end_reason.h"
#include "link/items.h"
#include "runtime/asio.h"

namespace zov_desktop::link {

inline constexpr std::string_view kUserAgent = "ZOV/0.1.4";
inline constexpr std::size_t kMessageLimit = 1024 * 1024;
inline constexpr std::size_t kWriteBuffer = 128 * 1024;
inline constexpr int kUnsentLimit = 128 * 1024;

// One received message.
struct Message {
  enum class Kind { Text, Binary, Close, Ended, Failed };
  Kind kind = Kind::Failed;
  std::string data;                 // Text, Binary: the payload; Failed: the error text
  std::optional<CloseFrame> close;  // Close: the frame, none when it carried no code
};

enum class Interruptible { Yes, No };

class Connection {
 public:
  virtual ~Connection() = default;

  // Parses `url` (parse_relay_url), resolves its host, connects to each
  // address in turn with TCP no-delay, runs TLS for "wss" (system trust
  // store, server name and certificate host checked), then the WebSocket
  // handshake. The text of the first failure otherwise. Cancellable: a cut
  // closes what was opened. `step`, when given, names the step under way
  // ("resolving the relay's name", "in the TCP connect", "in the TLS
  // handshake", "in the WebSocket handshake"), for a caller whose deadline
  // cuts the opening to tell where it hung.
  static runtime::Async<std::variant<std::shared_ptr<Connection>, std::string>> open(
      std::string_view url, flavor::Flavor flavor, std::string_view* step = nullptr);

  // The next text, binary or close message, the end of the stream, or a
  // failure (pings and pongs are handled inside).
  virtual runtime::Async<Message> read(Interruptible interruptible) = 0;

  // Each gives the error text, or none once the message has been written.
  virtual runtime::Async<std::optional<std::string>> write_text(std::string_view text) = 0;
  virtual runtime::Async<std::optional<std::string>> write_binary(std::span<const std::uint8_t> bytes) = 0;
  virtual runtime::Async<std::optional<std::string>> ping() = 0;
  // Sends the close message and waits for the relay's answer.
  virtual runtime::Async<std::optional<std::string>> close(std::uint16_t code, std::string_view reason) = 0;

  // Called on the runtime thread for every pong received.
  virtual void on_pong(std::function<void()> callback) = 0;

  // Switches off the client's own time-outs: the link keeps its own.
  virtual void clear_timeouts() = 0;

  // Closes the socket now: every pending operation ends with an error.
  virtual void close_socket() = 0;
};

}  // namespace zov_desktop::link
