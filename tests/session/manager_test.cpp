#include "session/manager.h"

#include <fstream>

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
// threads store at once: the last report always shows the stored status.
TEST_F(ManagerTest, ReportsNeverGoBackInTime) {
  Manager m = make();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&m, t] {
      for (int i = 0; i < 200; ++i) m.set(Status::Online{std::to_string(t * 1000 + i)});
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(sink->statuses().back(), m.status().to_json());
}

}  // namespace
}  // namespace zov_desktop::session::test
