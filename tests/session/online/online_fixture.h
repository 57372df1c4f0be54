#pragma once
// The online task against a local relay and a local HTTPS device API, both
// issued by one test CA that the process trusts.

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "session/manager.h"
#include "session/run.h"
#include "support/https/server.h"
#include "support/relay/relay.h"
#include "support/tls/pki.h"
#include "timing/timing.h"

namespace zov_desktop::session::online_test {

using namespace std::chrono_literals;

class Sink : public StatusSink {
 public:
  void status(const Status& s) override {
    std::lock_guard lock(mutex_);
    seen_.push_back(s);
  }
  std::vector<Status> seen() const {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Status> seen_;
};

inline constexpr char kFirstTicket[] = "FIRST-ticket-aaaaaaaaaaaaaaaaaaaaaaaaaaaaaa";
inline constexpr char kFreshTicket[] = "fresh_ticket-bbbbbbbbbbbbbbbbbbbbbbbbbbbbbb";

inline std::string ticket_answer(const std::string& ticket = kFreshTicket) {
  return R"({"error":false,"data":{"ticket":")" + ticket + R"("}})";
}

class OnlineFixture : public ::testing::Test {
 protected:
  explicit OnlineFixture(double scale = 0.01) {
    timing::set_scale(scale);
    char tmpl[] = "/tmp/zov-online-XXXXXX";
    if (!mkdtemp(tmpl)) throw std::runtime_error("mkdtemp");
    dir_ = tmpl;
    server_.set_default_reply(zov_desktop::test::https::Reply::with(200, ticket_answer()));
    manager_.emplace(api::Api(server_.origin() + "/api", {}), dir_, sink_, system());
  }

  ~OnlineFixture() override {
    if (control_) {
      control_.reset();
      wait_idle();
    }
    std::filesystem::remove_all(dir_);
  }

  static System system() {
    System s;
    s.check_permissions = [] { return permissions::Missing{}; };
    s.request_missing = [](const permissions::Missing&) {};
    s.model = [] { return std::string("macOS 14.5 (Mac)"); };
    s.device_name = [] { return std::optional<std::string>("Dana's Mac"); };
    s.now = [] { return std::uint64_t{1'700'000'000}; };
    return s;
  }

  // Starts the online task with the first ticket and the relay's URL.
  void start(std::optional<std::string> url = std::nullopt) {
    auto [tx, rx] = runtime::unbounded<Control>();
    control_ = std::move(tx);
    idles_before_ = idles();
    Handover h{kFirstTicket, "tok-123", url.value_or(relay_.url()), "Noa", "macOS 14.5 (Mac)", std::move(rx)};
    rt_.spawn(run(*manager_, std::move(h)), "online");
  }

  void stop() { control_->try_send(Control{}); }

  // The notice once the task started last has gone idle; none when it has
  // not by then.
  std::optional<std::string> wait_idle(std::chrono::milliseconds timeout = 30s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
      const auto seen = sink_->seen();
      std::size_t n = 0;
      for (const auto& s : seen) {
        const auto* idle = std::get_if<Status::Idle>(&s.value);
        if (idle && ++n > idles_before_) return idle->notice.value_or("");
      }
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

  std::size_t idles() const {
    std::size_t n = 0;
    for (const auto& s : sink_->seen()) n += s.is_idle();
    return n;
  }

  zov_desktop::test::relay::Peer peer(std::size_t index) {
    auto p = relay_.wait_peer(index);
    if (!p) throw std::runtime_error("no connection " + std::to_string(index));
    return *p;
  }

  // The "hello" received on connection `index`.
  json::Value hello(std::size_t index) {
    auto p = peer(index);
    auto f = p.wait_frame(zov_desktop::test::relay::Frame::Kind::Text);
    if (!f) return json::Value();
    return json::parse(f->payload).value_or(json::Value());
  }

  std::size_t ticket_fetches() const {
    std::size_t n = 0;
    for (const auto& r : server_.requests()) n += r.target == "/api/zov/device/socket-ticket";
    return n;
  }

  zov_desktop::test::tls::Ca ca_;
  zov_desktop::test::tls::TrustCa trust_{ca_};
  zov_desktop::test::https::Server server_{{.ca = &ca_}};
  zov_desktop::test::relay::Relay relay_{{.ca = &ca_}};
  std::filesystem::path dir_;
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
  std::optional<Manager> manager_;
  std::optional<ControlSender> control_;
  std::size_t idles_before_ = 0;
  runtime::Runtime rt_;
};

}  // namespace zov_desktop::session::online_test
