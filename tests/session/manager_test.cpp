#include "session/manager.h"

#include <atomic>
#include <fstream>
#include <map>
#include <thread>

#include "session/manager_fixture.h"

namespace zov_desktop::session::test {
namespace {

constexpr char kIdleNothing[] =
    R"({"state":"idle","notice":null,"locked_until":null,"missing":{"screen_recording":false,)"
    R"("accessibility":false,"full_disk_access":false}})";

TEST_F(ManagerTest, FirstStatusShowsOnlyALockInTheFuture) {
  struct Case {
    std::int64_t lock_offset;
    bool shown;
  };
  for (const Case c : {Case{60, true}, Case{0, false}, Case{-60, false}}) {
    const auto until = fake.now + c.lock_offset;
    std::ofstream(dir / "code-attempts.json") << R"({"failures":0,"locked_until":)" << until << "}";
    fake.missing = {false, true, false};
    Manager m = make();
    const Status first = m.status();
    const auto& idle = std::get<Status::Idle>(first.value);
    EXPECT_EQ(idle.locked_until.has_value(), c.shown) << c.lock_offset;
    if (c.shown) {
      EXPECT_EQ(*idle.locked_until, until);
    }
    EXPECT_EQ(idle.notice, std::nullopt);
    EXPECT_EQ(idle.missing, (permissions::Missing{false, true, false}));
  }
  EXPECT_TRUE(sink->statuses().empty());  // creating the manager reports nothing
}

TEST_F(ManagerTest, SetAndSetIdleReportOnceEachOutsideTheMutex) {
  Manager m = make();
  Manager copy = m;
  int inside = 0;
  sink->on_status = [&] {
    (void)copy.status();  // would deadlock if the mutex were held
    ++inside;
  };
  m.set(Status::Connecting{""});
  EXPECT_EQ(copy.status(), Status(Status::Connecting{""}));
  m.set_idle("ended");
  EXPECT_EQ(inside, 2);
  EXPECT_EQ(sink->statuses(),
            (std::vector<std::string>{R"({"state":"connecting","staff_name":""})",
                                      R"({"state":"idle","notice":"ended","locked_until":null,"missing":{"screen_recording":false,"accessibility":false,"full_disk_access":false}})"}));
}

TEST_F(ManagerTest, StopAndRefreshWithoutTask) {
  Manager m = make();
  m.stop();
  EXPECT_TRUE(sink->statuses().empty());
  fake.missing.full_disk_access = true;
  m.refresh_missing();
  ASSERT_EQ(sink->statuses().size(), 1u);
  EXPECT_TRUE(std::get<Status::Idle>(m.status().value).missing.full_disk_access);
  m.refresh_missing();  // reported even when nothing changed
  EXPECT_EQ(sink->statuses().size(), 2u);
  m.set(Status::Online{"Noa"});
  m.refresh_missing();  // not idle: nothing stored or reported
  EXPECT_EQ(sink->statuses().size(), 3u);
  EXPECT_EQ(m.status(), Status(Status::Online{"Noa"}));
}

TEST_F(ManagerTest, SetIdleHidesAnExpiredLockButKeepsIt) {
  std::ofstream(dir / "code-attempts.json") << R"({"failures":0,"locked_until":1700000100})";
  Manager m = make();
  EXPECT_TRUE(std::get<Status::Idle>(m.status().value).locked_until.has_value());
  fake.now = 1'700'000'100;
  m.set_idle(std::nullopt);
  EXPECT_EQ(sink->statuses().back(), kIdleNothing);
  EXPECT_EQ(lockout_file(), R"({"failures":0,"locked_until":1700000100})");
}

// Reports follow the order in which statuses were stored, even when several
// threads store at once: the last report always shows the stored status, and
// no thread's statuses are ever reported out of their order.
TEST_F(ManagerTest, ReportsNeverGoBackInTime) {
  Manager m = make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < 200; ++i) m.set(Status::Online{std::to_string(t * 1000 + i)});
    });
  }
  for (auto& th : threads) th.join();
  const auto seen = sink->statuses();
  EXPECT_EQ(seen.back(), m.status().to_json());
  std::map<int, int> last;  // thread -> last number reported
  for (const auto& json : seen) {
    const int n = std::stoi(json.substr(json.find("staff_name\":\"") + 13));
    auto [it, fresh] = last.emplace(n / 1000, n);
    if (!fresh) {
      EXPECT_GT(n, it->second) << json;
      it->second = n;
    }
  }
}

// The sink may read and store statuses from inside, and another thread may
// store while it runs: nothing deadlocks and every status is reported.
TEST_F(ManagerTest, SinkMayUseTheManagerWhileAnotherThreadStores) {
  Manager m = make();
  Manager copy = m;
  std::atomic<int> calls{0};
  std::thread other;
  sink->on_status = [&] {
    if (calls++ != 0) return;
    // Another thread stores while this report runs: its store does not wait
    // for the report.
    other = std::thread([&] { copy.set(Status::Online{"other"}); });
    while (copy.status() != Status(Status::Online{"other"})) std::this_thread::yield();
    copy.set(Status::InSession{"nested"});  // a store from inside the sink
  };
  m.set(Status::Connecting{"first"});
  other.join();
  EXPECT_EQ(m.status(), Status(Status::InSession{"nested"}));
  // The nested report is recorded before the one that made it; the other
  // thread's status, stored before "nested", is never reported after it.
  EXPECT_EQ(calls.load(), 2);
  EXPECT_EQ(sink->statuses(), (std::vector<std::string>{R"({"state":"in_session","admin_name":"nested"})",
                                                        R"({"state":"connecting","staff_name":"first"})"}));
}

// The control queue of the online task: each stop is one request, and going
// idle closes the queue before the idle status is reported.
TEST_F(ManagerTest, StopsReachTheOnlineTaskAndIdleClosesItsQueueFirst) {
  server.push_reply(zov_desktop::test::https::Reply::with(200, good_answer()));
  Manager m = make();
  ASSERT_TRUE(redeem(m, "123456789").is_null());
  ASSERT_EQ(fake.handovers.size(), 1u);
  auto& control = fake.handovers[0].control;
  m.stop();
  m.stop();
  EXPECT_EQ(control.size(), 2u);
  EXPECT_TRUE(control.try_receive().has_value());
  EXPECT_TRUE(control.try_receive().has_value());
  EXPECT_FALSE(control.is_closed());
  const auto reported_before_stop = sink->statuses().size();

  std::optional<bool> closed_at_report;
  sink->on_status = [&] { closed_at_report = control.is_closed(); };
  m.set_idle("stopped");
  EXPECT_EQ(closed_at_report, true);
  EXPECT_EQ(sink->statuses().size(), reported_before_stop + 1);

  m.stop();  // no task any more: nothing sent, nothing reported
  EXPECT_EQ(control.size(), 0u);
  EXPECT_EQ(sink->statuses().size(), reported_before_stop + 1);
}

}  // namespace
}  // namespace zov_desktop::session::test
