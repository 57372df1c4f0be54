#include "support/pacing/proxy.h"

#include <algorithm>
#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

namespace zov_desktop::test::pacing {
namespace {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;
using boost::system::error_code;
constexpr auto kTuple = asio::as_tuple(asio::use_awaitable);

// Both sockets of one connection; whichever direction ends first closes
// them, which ends the other.
struct Pair {
  Pair(tcp::socket c, asio::io_context& io) : client(std::move(c)), target(io) {}
  void close() {
    error_code ignored;
    client.shutdown(tcp::socket::shutdown_both, ignored);
    client.close(ignored);
    target.shutdown(tcp::socket::shutdown_both, ignored);
    target.close(ignored);
  }
  tcp::socket client;
  tcp::socket target;
};

}  // namespace

struct Proxy::Impl {
  explicit Impl(const Options& o) : options(o), acceptor(io) {}

  // Passes `from` on to `to` at the rate: each piece is written at once and
  // the next read waits until the line has carried it, so the bytes not yet
  // carried stay with the sender.
  asio::awaitable<void> pump(std::shared_ptr<Pair> pair, tcp::socket& from, tcp::socket& to, bool up) {
    const std::size_t piece = std::clamp<std::size_t>(options.rate / 100, 512, 16 * 1024);
    std::vector<char> buffer(piece);
    asio::steady_timer timer(io);
    auto due = std::chrono::steady_clock::now();
    for (;;) {
      auto [rec, n] = co_await from.async_read_some(asio::buffer(buffer), kTuple);
      if (rec) break;
      auto [wec, written] = co_await asio::async_write(to, asio::buffer(buffer.data(), n), kTuple);
      (void)written;
      if (wec) break;
      if (up) forwarded += n;
      const auto carried = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(static_cast<double>(n) / static_cast<double>(options.rate)));
      due = std::max(due, std::chrono::steady_clock::now()) + carried;
      timer.expires_at(due);
      co_await timer.async_wait(kTuple);
    }
    pair->close();
  }

  asio::awaitable<void> serve(tcp::socket client) {
    auto pair = std::make_shared<Pair>(std::move(client), io);
    error_code ec;
    pair->target.open(tcp::v4(), ec);
    if (!ec) pair->target.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer), ec);
    if (ec) co_return;
    auto [cec] = co_await pair->target.async_connect(
        tcp::endpoint(asio::ip::make_address("127.0.0.1"), options.target_port), kTuple);
    if (cec) {
      pair->close();
      co_return;
    }
    pair->target.set_option(tcp::no_delay(true), ec);
    pair->client.set_option(tcp::no_delay(true), ec);
    asio::co_spawn(io, pump(pair, pair->client, pair->target, true), asio::detached);
    asio::co_spawn(io, pump(pair, pair->target, pair->client, false), asio::detached);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, client] = co_await acceptor.async_accept(kTuple);
      if (ec) co_return;
      asio::co_spawn(io, serve(std::move(client)), asio::detached);
    }
  }

  Options options;
  asio::io_context io;
  tcp::acceptor acceptor;
  std::atomic<std::uint64_t> forwarded{0};
  std::thread thread;
};

Proxy::Proxy(Options options) : impl_(std::make_unique<Impl>(options)) {
  if (options.rate == 0) throw std::invalid_argument("pacing proxy: no rate");
  auto& a = impl_->acceptor;
  const tcp::endpoint local(asio::ip::make_address("127.0.0.1"), 0);
  a.open(local.protocol());
  a.set_option(tcp::acceptor::reuse_address(true));
  // Accepted sockets take the listener's receive buffer.
  a.set_option(asio::socket_base::receive_buffer_size(options.receive_buffer));
  a.bind(local);
  a.listen();
  asio::co_spawn(impl_->io, impl_->accept_loop(), asio::detached);
  impl_->thread = std::thread([io = &impl_->io] { io->run(); });
}

Proxy::~Proxy() {
  impl_->io.stop();
  impl_->thread.join();
}

std::uint16_t Proxy::port() const { return impl_->acceptor.local_endpoint().port(); }

std::uint64_t Proxy::forwarded() const { return impl_->forwarded.load(); }

}  // namespace zov_desktop::test::pacing
