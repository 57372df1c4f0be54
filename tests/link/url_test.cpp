#include "link/url.h"

#include <gtest/gtest.h>

namespace zov_desktop::link {
namespace {

struct Good {
  const char* url;
  bool tls;
  const char* host;
  const char* port;
  const char* host_header;
  const char* target;
};

TEST(RelayUrl, TakesHostPortAndTargetApart) {
  const Good cases[] = {
      {"wss://relay.example.com/ws", true, "relay.example.com", "443", "relay.example.com", "/ws"},
      {"WSS://relay.example.com", true, "relay.example.com", "443", "relay.example.com", "/"},
      {"wss://relay.example.com:8443/a/b?x=1&y=%20#frag", true, "relay.example.com", "8443", "relay.example.com:8443",
       "/a/b?x=1&y=%20"},
      {"wss://127.0.0.1:1/", true, "127.0.0.1", "1", "127.0.0.1:1", "/"},
      {"wss://[::1]:65535/r", true, "::1", "65535", "[::1]:65535", "/r"},
      {"wss://h?q", true, "h", "443", "h", "/?q"},
      {"ws://localhost/ws", false, "localhost", "80", "localhost", "/ws"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    auto parsed = parse_relay_url(c.url, flavor::Flavor::Local);
    ASSERT_TRUE(std::holds_alternative<RelayUrl>(parsed)) << std::get<std::string>(parsed);
    const auto& u = std::get<RelayUrl>(parsed);
    EXPECT_EQ(u.tls, c.tls);
    EXPECT_EQ(u.host, c.host);
    EXPECT_EQ(u.port, c.port);
    EXPECT_EQ(u.host_header, c.host_header);
    EXPECT_EQ(u.target, c.target);
  }
}

TEST(RelayUrl, RefusesWhatCouldNotBeSentSafely) {
  for (const char* url : {
           "wss://relay.example.com/a b",           // a space in the request line
           "wss://relay.example.com/a\r\nX-Evil: 1",  // a header of its own
           "wss://relay.example.com/a\nb",
           "wss://relay.example.com/\x7f",
           "wss://relay.example.com/\xc3\xa9",
           "wss://user@relay.example.com/",
           "wss://relay.example.com:0/",
           "wss://relay.example.com:65536/",
           "wss://relay.example.com:99999999/",
           "wss:///path",
           "wss://rel%61y.example.com/",
           "https://relay.example.com/",
           "relay.example.com/ws",
           "",
       }) {
    SCOPED_TRACE(url);
    EXPECT_TRUE(std::holds_alternative<std::string>(parse_relay_url(url, flavor::Flavor::Local)));
  }
}

TEST(RelayUrl, PlainWebSocketOnlyUnderLocal) {
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_relay_url("ws://relay.example.com/", flavor::Flavor::Prod)));
  EXPECT_TRUE(std::holds_alternative<std::string>(parse_relay_url("ws://relay.example.com/", flavor::Flavor::Staging)));
  EXPECT_TRUE(std::holds_alternative<RelayUrl>(parse_relay_url("wss://relay.example.com/", flavor::Flavor::Prod)));
}

}  // namespace
}  // namespace zov_desktop::link
