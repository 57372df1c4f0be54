#pragma once
// The relay URL taken apart for the WebSocket client.

#include <string>
#include <string_view>
#include <variant>

#include "flavor/flavor.h"

namespace zov_desktop::link {

struct RelayUrl {
  bool tls = true;          // "wss"
  std::string host;         // without brackets; what is resolved and verified
  std::string port;         // 1 to 65535, decimal; 443 or 80 when not written
  std::string host_header;  // the host, with the port when one was written
  std::string target;       // path and query, at least "/"; no fragment
  bool is_ip = false;       // the host is an IP address literal
};

// Parses `url`: "wss", or "ws" under the Local flavor; a host of letters,
// digits, '-', '.' (or an IP literal), no user information; a port of 1 to
// 65535. The target is the URL's path and query exactly as written; a URL
// whose target would carry a space, a control byte or a byte outside ASCII
// into the request line is refused. The text says why.
std::variant<RelayUrl, std::string> parse_relay_url(std::string_view url, flavor::Flavor flavor);

}  // namespace zov_desktop::link
