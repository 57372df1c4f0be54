#pragma once
// A session manager wired to a local HTTPS device API, a recording sink and
// a system whose permissions, clock and device details the test sets.

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "runtime/runtime.h"
#include "session/manager.h"
#include "session/run.h"
#include "support/https/server.h"
#include "support/tls/pki.h"

namespace zov_desktop::session::test {

class RecordingSink : public StatusSink {
 public:
  void status(const Status& s) override {
    if (on_status) on_status();
    std::lock_guard lock(mutex);
    seen.push_back(s.to_json());
  }
  std::vector<std::string> statuses() {
    std::lock_guard lock(mutex);
    return seen;
  }
  std::function<void()> on_status;
  std::mutex mutex;
  std::vector<std::string> seen;
};

inline runtime::Async<void> finished() { co_return; }

struct FakeSystem {
  std::mutex mutex;
  permissions::Missing missing;
  std::vector<permissions::Missing> requests;
  std::optional<std::string> device_name = "Dana's Mac";
  std::uint64_t now = 1'700'000'000;
  // How long each permission check takes.
  std::chrono::milliseconds check_time{0};
  // What successful redemptions handed to the online task. The task itself
  // runs only when `real_online_task` is set; otherwise its control queue
  // stays here, open, for the test to watch.
  std::vector<Handover> handovers;
  bool real_online_task = false;

  System system() {
    return System{
        [this] {
          std::this_thread::sleep_for(check_time);
          std::lock_guard l(mutex);
          return missing;
        },
        [this](const permissions::Missing& m) { std::lock_guard l(mutex); requests.push_back(m); },
        [] { return std::string("macOS 14.5 (Mac)"); },
        [this] { std::lock_guard l(mutex); return device_name; },
        [this] { std::lock_guard l(mutex); return now; },
        [this](Manager manager, Handover handover) -> runtime::Async<void> {
          if (real_online_task) return run(std::move(manager), std::move(handover));
          std::lock_guard l(mutex);
          handovers.push_back(std::move(handover));
          return finished();
        },
        {},
        {},
    };
  }
};

inline constexpr char kTicket[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9";

inline std::string good_answer(const std::string& extra = R"("staff_name":"Noa")") {
  return R"({"error":false,"data":{"desktop_uid":"0f8fad5b-d9cb-469f-a165-70867728950e","ticket":")" +
         std::string(kTicket) + R"(","desktop_token":"tok-123","repeater_url":"wss://relay.example/ws")" +
         (extra.empty() ? "" : "," + extra) + "}}";
}

class ManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zov-manager-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  Manager make() {
    return Manager(api::Api(server.origin() + "/api", {}), dir, sink, fake.system());
  }
  json::Value redeem(Manager& m, const std::string& code) { return rt.block_on(m.redeem(code)); }
  std::string lockout_file() {
    std::ifstream in(dir / "code-attempts.json");
    return std::string((std::istreambuf_iterator<char>(in)), {});
  }

  zov_desktop::test::tls::Ca ca;
  zov_desktop::test::tls::TrustCa trust{ca};
  zov_desktop::test::https::Server server{{.ca = &ca}};
  runtime::Runtime rt;
  std::filesystem::path dir;
  std::shared_ptr<RecordingSink> sink = std::make_shared<RecordingSink>();
  FakeSystem fake;
};

}  // namespace zov_desktop::session::test
