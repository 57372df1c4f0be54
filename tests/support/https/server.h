#pragma once
// A local HTTPS server for tests, run in-process on its own thread, bound to
// 127.0.0.1 on a port the system picks (or the address and port given). It
// presents a certificate from a
// test CA (its own, or one given), answers each request with the next
// scripted Reply (then the default one), and records every request.
//
// The client under test trusts the CA through tls::TrustCa (SSL_CERT_FILE).
// Every connection carries one request and is closed after the answer.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "support/tls/pki.h"

namespace zov_desktop::test::https {

struct Reply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Waited after the request was read, before answering.
  std::chrono::milliseconds delay{0};
  // Never answer; wait until the client goes away.
  bool hang = false;

  static Reply with(unsigned status, std::string body) {
    Reply r;
    r.status = status;
    r.body = std::move(body);
    return r;
  }
  static Reply hanging() {
    Reply r;
    r.hang = true;
    return r;
  }
};

struct Request {
  std::string method;
  std::string target;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  // The client closed the connection before the answer was written.
  bool client_went_away = false;
};

struct ServerOptions {
  // Names on the server certificate (IP addresses become IP names).
  std::vector<std::string> names = {"localhost", "127.0.0.1"};
  // The CA issuing the certificate; none: the server makes its own.
  const tls::Ca* ca = nullptr;
  // Accept TCP connections and never read or answer anything (no TLS).
  bool silent = false;
  // Where to listen; port 0 lets the system pick one. A port that is taken
  // makes the constructor throw.
  std::string address = "127.0.0.1";
  std::uint16_t port = 0;

  static ServerOptions issued_by(const tls::Ca& ca, std::vector<std::string> names = {"localhost", "127.0.0.1"}) {
    ServerOptions o;
    o.ca = &ca;
    o.names = std::move(names);
    return o;
  }
};

class Server {
 public:
  explicit Server(ServerOptions options = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // The CA that issued the server certificate.
  const tls::Ca& ca() const;
  std::uint16_t port() const;
  // "https://localhost:<port>".
  std::string origin() const;

  // Answers the next requests in order, then falls back on the default.
  void push_reply(Reply reply);
  // The answer once the script is used up (200 with {"error":false}).
  void set_default_reply(Reply reply);
  // Once the script is used up, answers each request with what `responder`
  // makes of it (on the server's thread) instead of the default reply.
  void set_responder(std::function<Reply(const Request&)> responder);

  // Requests so far, in arrival order.
  std::vector<Request> requests() const;
  // Waits until `n` requests have arrived.
  bool wait_for_requests(std::size_t n, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Waits until the client of request `index` went away before its answer.
  bool wait_client_gone(std::size_t index, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // TCP connections accepted so far (also counts silent and failed-TLS ones).
  std::size_t connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace zov_desktop::test::https
