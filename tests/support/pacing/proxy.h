#pragma once
// A slow link for tests: a TCP proxy on 127.0.0.1 (a port the system picks)
// that passes each accepted connection on to 127.0.0.1:<target> and paces
// both directions to a fixed rate, run in-process on its own thread. This
// kernel has no netem; a sender behind the proxy sees what it would see on
// a line of that rate: the bytes it wrote wait in its own socket.
//
// The proxy itself holds little: it reads a direction only as fast as the
// rate lets it pass the bytes on, and the receive buffer of its accepted
// sockets is small, so what the sender has written and the line has not
// carried yet stays on the sender's side.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zov_desktop::test::pacing {

struct Options {
  std::uint16_t target_port = 0;
  // Bytes a second, each way.
  std::uint64_t rate = 62'500;  // 0.5 Mbit/s
  // The receive buffer of the proxy's sockets: the line's own queue (Linux
  // doubles it: 64 KiB, about a second at 0.5 Mbit/s).
  int receive_buffer = 32 * 1024;
};

class Proxy {
 public:
  explicit Proxy(Options options);
  ~Proxy();
  Proxy(const Proxy&) = delete;
  Proxy& operator=(const Proxy&) = delete;

  std::uint16_t port() const;
  // Bytes passed on toward the target so far, over every connection.
  std::uint64_t forwarded() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zov_desktop::test::pacing
