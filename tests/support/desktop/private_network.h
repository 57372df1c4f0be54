#pragma once
// Where the test build's agent finds its device API. The agent talks only to
// the origin it was built with, so the test gives this process, and every
// process it starts afterwards, a network of its own: a private network
// namespace with only the loopback interface up, and a private view of
// /etc/hosts in which the origin's host name means 127.0.0.1. Nothing here
// can clash with another process on the machine, and the origin's fixed port
// (443 by default) is free in there. As root this needs no more; otherwise
// an unprivileged user namespace comes first.
//
// Where no namespace can be made, an origin on a loopback address
// (configured as -DZOV_API_ORIGIN=https://127.0.0.1:PORT) is served on the
// machine's shared loopback, with a clear error when its port is taken.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zov_desktop::test::desktop {

struct Origin {
  std::string host;
  std::uint16_t port = 443;
  std::string text;  // as configured
};

// "https://host[:port]"; none for anything else.
std::optional<Origin> parse_origin(std::string_view origin);

// The origin this build of the agent talks to.
const Origin& agent_origin();

struct Network {
  bool isolated = false;
  std::string note;  // why not, when not
};

// Must run while the process has a single thread (before any test support
// starts one). Throws std::runtime_error with a text saying what to do when
// the origin cannot be served. Repeated calls return the first result.
Network isolate_network();

// The address the device API must listen on for the agent's origin.
std::string listen_address(const Origin& origin);

}  // namespace zov_desktop::test::desktop
