#pragma once
// A runtime, a test CA the agent trusts, and a local relay, for the link's
// tests; plus helpers that run the link's awaitable operations on the
// runtime thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "link/connection.h"
#include "link/link.h"
#include "runtime/deadline.h"
#include "runtime/runtime.h"
#include "support/relay/relay.h"
#include "support/tls/pki.h"
#include "timing/timing.h"

namespace zov_desktop::link {

inline void PrintTo(const EndReason& reason, std::ostream* os) { *os << reason.debug(); }

class LinkFixture : public ::testing::Test {
 protected:
  explicit LinkFixture(double scale = 0.01, test::relay::Options options = {}) : trust_(ca_) {
    timing::set_scale(scale);
    options.ca = &ca_;
    relay_ = std::make_unique<test::relay::Relay>(options);
  }

  ~LinkFixture() override {
    if (link_) drop();
  }

  // Opens a connection to the relay (or `url`) and starts a link on it.
  void open(std::optional<std::string> url = std::nullopt) {
    auto opened = runtime_.block_on(Connection::open(url.value_or(relay_->url()), flavor::Flavor::Prod));
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<Connection>>(opened)) << std::get<std::string>(opened);
    auto conn = std::get<std::shared_ptr<Connection>>(std::move(opened));
    runtime_.block_on([&]() -> runtime::Async<void> {
      link_.emplace(Link::start(co_await boost::asio::this_coro::executor, conn));
    }());
  }

  test::relay::Peer peer(std::size_t index = 0) {
    auto p = relay_->wait_peer(index);
    if (!p) throw std::runtime_error("no connection");
    return *p;
  }

  // The next incoming item, or none after `timeout` (real time).
  std::optional<Incoming> next(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto r = runtime_.block_on([&]() -> runtime::Async<std::optional<std::optional<Incoming>>> {
      co_return co_await runtime::until(runtime::deadline_after(timeout), link_->incoming.receive());
    }());
    if (!r) return std::nullopt;
    return std::move(*r);
  }

  // The next item must be a Closed report; its reason.
  std::optional<EndReason> next_closed(std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
    auto item = next(timeout);
    if (!item) return std::nullopt;
    auto* c = std::get_if<Incoming::Closed>(&item->value);
    if (!c) return std::nullopt;
    return c->reason;
  }

  bool send(Outgoing item) {
    return runtime_.block_on([&]() -> runtime::Async<bool> { co_return co_await link_->outgoing.send(std::move(item)); }());
  }

  // Drops the link on the runtime thread.
  void drop() {
    runtime_.block_on([&]() -> runtime::Async<void> {
      link_.reset();
      co_return;
    }());
  }

  test::tls::Ca ca_;
  test::tls::TrustCa trust_;
  std::unique_ptr<test::relay::Relay> relay_;
  runtime::Runtime runtime_;
  std::optional<Link> link_;
};

}  // namespace zov_desktop::link
