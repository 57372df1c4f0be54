#include "support/https/server.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/deferred.hpp>
#include <boost/asio/experimental/parallel_group.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include "support/tls/server_context.h"

namespace zov_desktop::test::https {
namespace {

namespace asio = boost::asio;
namespace ssl = boost::asio::ssl;
namespace http = boost::beast::http;
using tcp = asio::ip::tcp;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

std::string lower(std::string s) {
  for (auto& c : s) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return s;
}

}  // namespace

struct Server::Impl {
  explicit Impl(ServerOptions o)
      : options(std::move(o)),
        own_ca(options.ca ? std::nullopt : std::optional<tls::Ca>(tls::Ca())),
        ca(options.ca ? options.ca : &*own_ca),
        tls_context(tls::server_context(ca->issue(options.names))),
        acceptor(io, tcp::endpoint(asio::ip::make_address(options.address), options.port)) {
    default_reply.body = R"({"error":false})";
    default_reply.headers = {{"Content-Type", "application/json"}};
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kTuple);
      if (ec) co_return;
      {
        std::lock_guard lock(mutex);
        ++accepted;
      }
      if (options.silent) {
        silent_sockets.push_back(std::move(socket));
        continue;
      }
      asio::co_spawn(io, serve(std::move(socket)), [](std::exception_ptr) {});
    }
  }

  Reply next_reply(const Request& request) {
    std::function<Reply(const Request&)> respond;
    {
      std::lock_guard lock(mutex);
      if (!script.empty()) {
        Reply r = std::move(script.front());
        script.pop_front();
        return r;
      }
      if (!responder) return default_reply;
      respond = responder;
    }
    return respond(request);
  }

  void mark_gone(std::size_t index) {
    std::lock_guard lock(mutex);
    recorded[index].client_went_away = true;
    changed.notify_all();
  }

  // Waits `reply`'s delay (forever when it hangs) while watching the
  // connection; true when the client went away meanwhile.
  asio::awaitable<bool> client_leaves_during(ssl::stream<tcp::socket>& stream, const Reply& reply) {
    if (!reply.hang && reply.delay.count() == 0) co_return false;
    asio::steady_timer timer(io, reply.hang ? asio::steady_timer::time_point::max()
                                            : asio::steady_timer::clock_type::now() + reply.delay);
    char byte;
    // Named first: GCC 12 destroys temporaries built inside a co_await twice.
    auto reading = stream.async_read_some(asio::buffer(&byte, 1), asio::deferred);
    auto waiting = timer.async_wait(asio::deferred);
    auto group = asio::experimental::make_parallel_group(std::move(reading), std::move(waiting));
    auto [order, read_ec, n, timer_ec] =
        co_await std::move(group).async_wait(asio::experimental::wait_for_one(), asio::use_awaitable);
    (void)read_ec, (void)n, (void)timer_ec;
    co_return order[0] == 0;
  }

  asio::awaitable<void> serve(tcp::socket socket) {
    ssl::stream<tcp::socket> stream(std::move(socket), tls_context);
    if (auto [ec] = co_await stream.async_handshake(ssl::stream_base::server, kTuple); ec) co_return;
    boost::beast::flat_buffer buffer;
    http::request<http::string_body> req;
    if (auto [ec, n] = co_await http::async_read(stream, buffer, req, kTuple); ec) co_return;
    Request rec;
    rec.method = std::string(req.method_string());
    rec.target = std::string(req.target());
    for (const auto& field : req) rec.headers[lower(std::string(field.name_string()))] = std::string(field.value());
    rec.body = req.body();
    std::size_t index;
    const Request copy = rec;
    {
      std::lock_guard lock(mutex);
      index = recorded.size();
      recorded.push_back(std::move(rec));
      changed.notify_all();
    }
    const Reply reply = next_reply(copy);
    if (co_await client_leaves_during(stream, reply)) {
      mark_gone(index);
      co_return;
    }
    http::response<http::string_body> res{static_cast<http::status>(reply.status), 11};
    for (const auto& [name, value] : reply.headers) res.set(name, value);
    res.body() = reply.body;
    res.prepare_payload();
    res.keep_alive(false);
    if (auto [ec, n] = co_await http::async_write(stream, res, kTuple); ec) {
      mark_gone(index);
      co_return;
    }
    co_await stream.async_shutdown(kTuple);
  }

  ServerOptions options;
  std::optional<tls::Ca> own_ca;
  const tls::Ca* ca;
  asio::io_context io;
  ssl::context tls_context;
  tcp::acceptor acceptor;
  std::vector<tcp::socket> silent_sockets;  // server thread only
  std::thread thread;

  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::deque<Reply> script;
  Reply default_reply;
  std::function<Reply(const Request&)> responder;
  std::vector<Request> recorded;
  std::size_t accepted = 0;
};

Server::Server(ServerOptions options) : impl_(std::make_unique<Impl>(std::move(options))) {
  asio::co_spawn(impl_->io, impl_->accept_loop(), [](std::exception_ptr) {});
  impl_->thread = std::thread([this] { impl_->io.run(); });
}

Server::~Server() {
  impl_->io.stop();
  impl_->thread.join();
}

const tls::Ca& Server::ca() const { return *impl_->ca; }

std::uint16_t Server::port() const { return impl_->acceptor.local_endpoint().port(); }

std::string Server::origin() const { return "https://localhost:" + std::to_string(port()); }

void Server::push_reply(Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->script.push_back(std::move(reply));
}

void Server::set_default_reply(Reply reply) {
  std::lock_guard lock(impl_->mutex);
  impl_->default_reply = std::move(reply);
}

void Server::set_responder(std::function<Reply(const Request&)> responder) {
  std::lock_guard lock(impl_->mutex);
  impl_->responder = std::move(responder);
}

std::vector<Request> Server::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->recorded;
}

bool Server::wait_for_requests(std::size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->recorded.size() >= n; });
}

bool Server::wait_client_gone(std::size_t index, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    return impl_->recorded.size() > index && impl_->recorded[index].client_went_away;
  });
}

std::size_t Server::connections() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->accepted;
}

}  // namespace zov_desktop::test::https
