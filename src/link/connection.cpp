#include "link/connection.h"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include "link/url.h"

namespace zov_desktop::link {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace beast = boost::beast;
namespace websocket = boost::beast::websocket;
using tcp = asio::ip::tcp;
using boost::system::error_code;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// A completion token whose operation ignores the coroutine's cancellation.
auto shielded() { return asio::bind_cancellation_slot(asio::cancellation_slot(), asio::as_tuple(asio::use_awaitable)); }

std::optional<std::string> text_of(const error_code& ec) {
  if (!ec) return std::nullopt;
  return ec.message();
}

bool is_end_of_stream(const error_code& ec) {
  return ec == asio::error::eof || ec == ssl::error::stream_truncated || ec == websocket::error::closed;
}

template <class Stream>
class ConnectionImpl final : public Connection {
 public:
  template <class... Args>
  explicit ConnectionImpl(std::unique_ptr<ssl::context> tls, Args&&... args)
      : tls_(std::move(tls)), ws_(std::forward<Args>(args)...) {
    ws_.read_message_max(kMessageLimit);
    ws_.write_buffer_bytes(kWriteBuffer);
    ws_.auto_fragment(true);
    ws_.set_option(websocket::stream_base::decorator(
        [](websocket::request_type& req) { req.set(beast::http::field::user_agent, kUserAgent); }));
    ws_.control_callback([this](websocket::frame_type kind, beast::string_view) {
      if (kind == websocket::frame_type::pong && pong_) pong_();
      if (kind == websocket::frame_type::close) got_close_ = true;
    });
  }

  websocket::stream<Stream>& ws() { return ws_; }

  runtime::Async<Message> read(Interruptible interruptible) override {
    buffer_.clear();
    error_code ec;
    if (interruptible == Interruptible::Yes) {
      std::tie(ec, std::ignore) = co_await ws_.async_read(buffer_, kTuple);
    } else {
      std::tie(ec, std::ignore) = co_await ws_.async_read(buffer_, shielded());
    }
    Message m;
    // A close message counts even when the teardown after it failed (a
    // relay that drops TCP without ending TLS properly).
    if (ec && (ec == websocket::error::closed || got_close_)) {
      m.kind = Message::Kind::Close;
      const auto& reason = ws_.reason();
      if (reason.code != websocket::close_code::none) {
        m.close = CloseFrame{static_cast<std::uint16_t>(reason.code), std::string(reason.reason.data(), reason.reason.size())};
      }
    } else if (is_end_of_stream(ec)) {
      m.kind = Message::Kind::Ended;
    } else if (ec) {
      m.kind = Message::Kind::Failed;
      m.data = ec.message();
    } else {
      m.kind = ws_.got_text() ? Message::Kind::Text : Message::Kind::Binary;
      m.data = beast::buffers_to_string(buffer_.data());
    }
    buffer_.clear();
    co_return m;
  }

  runtime::Async<std::optional<std::string>> write_text(std::string_view text) override {
    ws_.text(true);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(text.data(), text.size()), kTuple);
    (void)n;
    co_return text_of(ec);
  }

  runtime::Async<std::optional<std::string>> write_binary(std::span<const std::uint8_t> bytes) override {
    ws_.binary(true);
    auto [ec, n] = co_await ws_.async_write(asio::buffer(bytes.data(), bytes.size()), kTuple);
    (void)n;
    co_return text_of(ec);
  }

  runtime::Async<std::optional<std::string>> ping() override {
    auto [ec] = co_await ws_.async_ping({}, kTuple);
    co_return text_of(ec);
  }

  runtime::Async<std::optional<std::string>> close(std::uint16_t code, std::string_view reason) override {
    auto [ec] = co_await ws_.async_close(websocket::close_reason(static_cast<websocket::close_code>(code), beast::string_view(reason.data(), reason.size())),
                                         kTuple);
    co_return text_of(ec);
  }

  void on_pong(std::function<void()> callback) override { pong_ = std::move(callback); }

  void clear_timeouts() override {
    websocket::stream_base::timeout none;
    none.handshake_timeout = websocket::stream_base::none();
    none.idle_timeout = websocket::stream_base::none();
    none.keep_alive_pings = false;
    ws_.set_option(none);
  }

  void close_socket() override {
    error_code ignored;
    beast::get_lowest_layer(ws_).shutdown(tcp::socket::shutdown_both, ignored);
    beast::get_lowest_layer(ws_).close(ignored);
  }

 private:
  std::unique_ptr<ssl::context> tls_;  // outlives the stream that uses it
  websocket::stream<Stream> ws_;
  beast::flat_buffer buffer_;
  std::function<void()> pong_;
  bool got_close_ = false;
};

using Plain = ConnectionImpl<tcp::socket>;
using Tls = ConnectionImpl<ssl::stream<tcp::socket>>;

// The same TLS rules as the device API client: peer verification against
// the system trust store (SSL_CERT_FILE / SSL_CERT_DIR honoured), TLS 1.2 or
// later.
std::unique_ptr<ssl::context> client_context() {
  auto tls = std::make_unique<ssl::context>(ssl::context::tls_client);
  tls->set_verify_mode(ssl::verify_peer);
  tls->set_default_verify_paths();
  if (SSL_CTX_set_min_proto_version(tls->native_handle(), TLS1_2_VERSION) != 1) return nullptr;
  return tls;
}

using UnsentLimit = asio::detail::socket_option::integer<IPPROTO_TCP, TCP_NOTSENT_LOWAT>;

// Names the step under way for the caller of Connection::open, if it asked.
struct Steps {
  std::string_view* step;
  void at(std::string_view now) const {
    if (step) *step = now;
  }
};

runtime::Async<std::optional<std::string>> connect_tcp(tcp::socket& socket, const RelayUrl& url, Steps steps) {
  auto ex = co_await asio::this_coro::executor;
  tcp::resolver resolver(ex);
  steps.at("resolving the relay's name");
  auto [rec, endpoints] = co_await resolver.async_resolve(url.host, url.port, kTuple);
  if (rec) co_return "resolve: " + rec.message();
  steps.at("in the TCP connect");
  auto [cec, endpoint] = co_await asio::async_connect(socket, endpoints, kTuple);
  (void)endpoint;
  if (cec) co_return "connect: " + cec.message();
  error_code ec;
  socket.set_option(tcp::no_delay(true), ec);
  if (!ec) socket.set_option(UnsentLimit(kUnsentLimit), ec);
  if (ec) co_return "connect: " + ec.message();
  co_return std::nullopt;
}

}  // namespace

runtime::Async<std::variant<std::shared_ptr<Connection>, std::string>> Connection::open(std::string_view text,
                                                                                        flavor::Flavor flavor,
                                                                                        std::string_view* step) {
  using Result = std::variant<std::shared_ptr<Connection>, std::string>;
  const Steps steps{step};
  auto parsed = parse_relay_url(text, flavor);
  if (auto* why = std::get_if<std::string>(&parsed)) co_return Result(std::move(*why));
  const RelayUrl url = std::get<RelayUrl>(std::move(parsed));
  auto ex = co_await asio::this_coro::executor;

  if (!url.tls) {
    auto conn = std::make_shared<Plain>(nullptr, ex);
    if (auto failed = co_await connect_tcp(conn->ws().next_layer(), url, steps)) co_return Result(std::move(*failed));
    steps.at("in the WebSocket handshake");
    auto [ec] = co_await conn->ws().async_handshake(url.host_header, url.target, kTuple);
    if (ec) co_return Result("WebSocket handshake: " + ec.message());
    co_return Result(std::shared_ptr<Connection>(std::move(conn)));
  }

  auto tls = client_context();
  if (!tls) co_return Result(std::string("TLS setup failed"));
  ssl::context& context = *tls;
  auto conn = std::make_shared<Tls>(std::move(tls), ex, context);
  auto& stream = conn->ws().next_layer();
  if (auto failed = co_await connect_tcp(stream.next_layer(), url, steps)) co_return Result(std::move(*failed));
  SSL* handle = stream.native_handle();
  if (url.is_ip) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), url.host.c_str()) != 1) {
      co_return Result(std::string("TLS setup failed"));
    }
  } else if (SSL_set_tlsext_host_name(handle, url.host.c_str()) != 1 || SSL_set1_host(handle, url.host.c_str()) != 1) {
    co_return Result(std::string("TLS setup failed"));
  }
  steps.at("in the TLS handshake");
  if (auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, kTuple); ec) {
    co_return Result("TLS handshake: " + ec.message());
  }
  steps.at("in the WebSocket handshake");
  auto [ec] = co_await conn->ws().async_handshake(url.host_header, url.target, kTuple);
  if (ec) co_return Result("WebSocket handshake: " + ec.message());
  co_return Result(std::shared_ptr<Connection>(std::move(conn)));
}

}  // namespace zov_desktop::link
