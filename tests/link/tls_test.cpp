// The relay's certificate is checked like the device API's: a trusted
// issuer and the URL's host on the certificate.

#include "link/fixture.h"

namespace zov_desktop::link {
namespace {

class TlsTest : public LinkFixture {
 protected:
  std::string open_failure(const std::string& url) {
    auto opened = runtime_.block_on(Connection::open(url, flavor::Flavor::Prod));
    if (auto* why = std::get_if<std::string>(&opened)) return *why;
    return "opened";
  }
};

TEST_F(TlsTest, AHostNameOnTheCertificateIsAccepted) {
  // "localhost" is checked as a name (with SNI), 127.0.0.1 as an address.
  EXPECT_EQ(open_failure("wss://localhost:" + std::to_string(relay_->port()) + "/ws"), "opened");
  EXPECT_EQ(open_failure(relay_->url()), "opened");
}

TEST_F(TlsTest, AnUntrustedIssuerOrAnotherHostIsRefused) {
  test::relay::Relay stranger;  // its own CA, which nobody trusts
  EXPECT_EQ(open_failure(stranger.url()).rfind("TLS handshake: ", 0), 0u);
  test::relay::Relay elsewhere({.ca = &ca_, .names = {"relay.example.com"}});
  EXPECT_EQ(open_failure(elsewhere.url()).rfind("TLS handshake: ", 0), 0u);
  EXPECT_EQ(elsewhere.connections(), 1u);
}

TEST_F(TlsTest, PlainWebSocketIsRefusedBeforeConnecting) {
  test::relay::Relay plain({.tls = false});
  EXPECT_EQ(open_failure(plain.url()), "relay URL scheme not allowed");
  EXPECT_EQ(plain.connections(), 0u);
}

TEST_F(TlsTest, PlainWebSocketUnderLocal) {
  test::relay::Relay plain({.tls = false});
  auto opened = runtime_.block_on(Connection::open(plain.url(), flavor::Flavor::Local));
  EXPECT_TRUE(std::holds_alternative<std::shared_ptr<Connection>>(opened));
  auto peer = plain.wait_peer(0);
  ASSERT_TRUE(peer);
  EXPECT_EQ(peer->headers()["user-agent"], "ZOV/0.1.4");
}

TEST_F(TlsTest, ARefusedHandshakeIsAConnectFailure) {
  relay_->push_script(test::relay::Script{test::relay::Handshake::Refuse});
  EXPECT_EQ(open_failure(relay_->url()).rfind("WebSocket handshake: ", 0), 0u);
}

}  // namespace
}  // namespace zov_desktop::link
