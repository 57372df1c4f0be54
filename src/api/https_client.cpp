#include "api/https_client.h"

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/connect.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "runtime/deadline.h"
#include "timing/timing.h"

namespace zov_desktop::api::detail {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
using Outcome = std::variant<HttpAnswer, HttpFailure>;

constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

struct Url {
  std::string host;         // without brackets
  std::string port;         // decimal
  std::string host_header;  // as written in the URL
  std::string target;       // path and query, at least "/"
  bool is_ip = false;
};

bool starts_with_ascii_nocase(std::string_view s, std::string_view prefix) {
  if (s.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = s[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

std::variant<Url, HttpFailure> parse_url(std::string_view url) {
  if (!starts_with_ascii_nocase(url, "https://")) return HttpFailure{"only https URLs are allowed"};
  std::string_view rest = url.substr(8);
  const std::size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  std::string_view target = end == std::string_view::npos ? std::string_view() : rest.substr(end);
  target = target.substr(0, target.find('#'));
  if (authority.empty() || authority.find('@') != std::string_view::npos) return HttpFailure{"bad URL"};
  Url out;
  out.host_header = std::string(authority);
  out.target = target.empty() || target[0] != '/' ? "/" + std::string(target) : std::string(target);
  std::string_view port;
  if (authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return HttpFailure{"bad URL"};
    out.host = std::string(authority.substr(1, close - 1));
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return HttpFailure{"bad URL"};
      port = after.substr(1);
    }
  } else {
    const std::size_t colon = authority.rfind(':');
    out.host = std::string(authority.substr(0, colon));
    if (colon != std::string_view::npos) port = authority.substr(colon + 1);
  }
  if (out.host.empty()) return HttpFailure{"bad URL"};
  if (port.empty()) {
    out.port = "443";
  } else {
    unsigned value = 0;
    for (const char c : port) {
      if (c < '0' || c > '9' || value > 65535) return HttpFailure{"bad URL"};
      value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return HttpFailure{"bad URL"};
    out.port = std::string(port);
  }
  boost::system::error_code ec;
  asio::ip::make_address(out.host, ec);
  out.is_ip = !ec;
  return out;
}

HttpFailure failure(std::string_view stage, const boost::system::error_code& ec) {
  return HttpFailure{std::string(stage) + ": " + ec.message()};
}

}  // namespace

struct HttpsClient::Impl {
  explicit Impl(const ClientOptions& o) : options(o), tls(ssl::context::tls_client) {
    tls.set_verify_mode(ssl::verify_peer);
    tls.set_default_verify_paths();  // honours SSL_CERT_FILE / SSL_CERT_DIR
    if (SSL_CTX_set_min_proto_version(tls.native_handle(), TLS1_2_VERSION) != 1) {
      throw std::runtime_error("TLS 1.2");
    }
  }

  runtime::Async<Outcome> exchange(const Url& url, const std::string& body,
                          const std::vector<std::pair<std::string, std::string>>& headers,
                          runtime::Deadline total) const;

  ClientOptions options;
  ssl::context tls;  // configured once, only read afterwards
};

HttpsClient::HttpsClient(const ClientOptions& options) : impl_(std::make_shared<Impl>(options)) {}

HttpsClient::~HttpsClient() = default;

runtime::Async<Outcome> HttpsClient::Impl::exchange(const Url& url, const std::string& body,
                                           const std::vector<std::pair<std::string, std::string>>& headers,
                                           runtime::Deadline total) const {
  auto ex = co_await asio::this_coro::executor;

  // Name resolution and connection share the connect time-out.
  const auto connect_deadline = std::min(total, runtime::deadline_after(timing::scaled(options.connect_timeout)));
  tcp::resolver resolver(ex);
  ssl::stream<tcp::socket> stream(ex, const_cast<ssl::context&>(tls));
  // The closure and the operation are named before the co_await: GCC 12
  // destroys a capturing lambda written inside a co_await expression twice.
  auto resolve_and_connect = [&]() -> runtime::Async<std::optional<HttpFailure>> {
    auto [rec, endpoints] = co_await resolver.async_resolve(url.host, url.port, kTuple);
    if (rec) {
      co_await runtime::throw_if_cancelled();
      co_return failure("resolve", rec);
    }
    auto [cec, endpoint] = co_await asio::async_connect(stream.next_layer(), endpoints, kTuple);
    (void)endpoint;
    if (cec) {
      co_await runtime::throw_if_cancelled();
      co_return failure("connect", cec);
    }
    co_return std::nullopt;
  };
  auto connecting = resolve_and_connect();
  auto connected = co_await runtime::until(connect_deadline, std::move(connecting));
  if (!connected) co_return HttpFailure{"connect timed out"};
  if (*connected) co_return std::move(**connected);

  SSL* handle = stream.native_handle();
  if (url.is_ip) {
    if (X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(handle), url.host.c_str()) != 1) {
      co_return HttpFailure{"TLS setup failed"};
    }
  } else if (SSL_set_tlsext_host_name(handle, url.host.c_str()) != 1 || SSL_set1_host(handle, url.host.c_str()) != 1) {
    co_return HttpFailure{"TLS setup failed"};
  }
  if (auto [ec] = co_await stream.async_handshake(ssl::stream_base::client, kTuple); ec) {
    co_await runtime::throw_if_cancelled();
    co_return failure("TLS handshake", ec);
  }

  http::request<http::string_body> request{http::verb::post, url.target, 11};
  request.set(http::field::host, url.host_header);
  request.set(http::field::user_agent, kUserAgent);
  request.set(http::field::content_type, "application/json");
  for (const auto& [name, value] : headers) request.set(name, value);
  request.body() = body;
  request.prepare_payload();
  if (auto [ec, n] = co_await http::async_write(stream, request, kTuple); ec) {
    (void)n;
    co_await runtime::throw_if_cancelled();
    co_return failure("send", ec);
  }

  boost::beast::flat_buffer buffer;
  http::response_parser<http::string_body> parser;
  parser.body_limit(options.body_limit);
  if (auto [ec, n] = co_await http::async_read(stream, buffer, parser, kTuple); ec) {
    (void)n;
    co_await runtime::throw_if_cancelled();
    co_return failure("read", ec);
  }
  auto response = parser.release();
  co_return HttpAnswer{response.result_int(), std::move(response.body())};
  // The stream closes here, without a TLS close: the connection is never reused.
}

runtime::Async<Outcome> HttpsClient::post(std::string url, std::string body,
                                 std::vector<std::pair<std::string, std::string>> headers) const {
  auto impl = impl_;
  auto parsed = parse_url(url);
  if (auto* f = std::get_if<HttpFailure>(&parsed)) co_return std::move(*f);
  const auto total = runtime::deadline_after(timing::scaled(impl->options.total_timeout));
  auto exchanging = impl->exchange(std::get<Url>(parsed), body, headers, total);
  auto outcome = co_await runtime::until(total, std::move(exchanging));
  if (!outcome) co_return HttpFailure{"request timed out"};
  co_return std::move(*outcome);
}

}  // namespace zov_desktop::api::detail
