// Closing "main" and quitting while the agent is not idle; the dock's reopen.

#include <thread>

#include "app/exit_waiter.h"
#include "app/windows.h"
#include "shell_fixture.h"

namespace zov_desktop::app::test {
namespace {

using session::Status;
using Clock = std::chrono::steady_clock;

shell::RunEvent exit_request() { return shell::RunEvent{shell::RunEvent::Kind::ExitRequested, 0}; }

TEST_F(ShellTest, ClosingMainWhileNotIdleOnlyMinimisesIt) {
  const std::vector<Status> busy = {Status::Redeeming{}, Status::Connecting{"Noa"}, Status::Online{"Noa"},
                                    Status::InSession{"Ada"}};
  for (const auto& s : busy) {
    manager->set(s);
    main->minimized = false;
    ASSERT_TRUE(main->close());
    EXPECT_TRUE(app.window(kMainLabel)) << s.to_json();
    EXPECT_TRUE(main->minimized) << s.to_json();
  }
  // Other windows close whatever the status.
  auto banner = app.create_window(banner_window());
  ASSERT_TRUE(banner);
  banner->close();
  EXPECT_FALSE(app.window(kBannerLabel));

  manager->set_idle(std::nullopt);
  main->minimized = false;
  ASSERT_TRUE(main->close());
  EXPECT_FALSE(app.window(kMainLabel));
}

TEST_F(ShellTest, QuitWhileIdleGoesThrough) {
  auto event = exit_request();
  on_run_event(app, event);
  EXPECT_FALSE(event.prevented);
  EXPECT_FALSE(EXITING.load());
}

TEST_F(ShellTest, QuitWhileBusyWaitsForIdleThenExitsAndASecondQuitGoesThrough) {
  manager->set(Status::Online{"Noa"});
  main->minimized = true;
  const auto start = Clock::now();
  auto event = exit_request();
  on_run_event(app, event);
  EXPECT_TRUE(event.prevented);
  EXPECT_TRUE(EXITING.load());

  auto second = exit_request();
  on_run_event(app, second);
  EXPECT_FALSE(second.prevented);

  // The work ends after a moment: the exit follows within about 50 ms, long
  // before the 3 s deadline.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_TRUE(app.exits().empty());
  manager->set_idle(std::string("stopped"));
  ASSERT_TRUE(app.wait_exits(1, std::chrono::seconds(30)));
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(2500));
  EXPECT_EQ(app.exits(), std::vector<int>{0});

  // The idle status does not bring main back while exiting.
  app.run_pending();
  EXPECT_TRUE(main->minimized);

  auto after = exit_request();
  on_run_event(app, after);
  EXPECT_FALSE(after.prevented);
}

TEST_F(ShellTest, QuitWhoseStopNeverEndsExitsAtTheDeadline) {
  timing::set_scale(0.1);  // 3 s become 300 ms
  manager->set(Status::InSession{"Ada"});
  const auto start = Clock::now();
  auto event = exit_request();
  on_run_event(app, event);
  ASSERT_TRUE(event.prevented);
  ASSERT_TRUE(app.wait_exits(1, std::chrono::seconds(30)));
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(300));
  EXPECT_TRUE(manager->status() == Status(Status::InSession{"Ada"}));
  EXPECT_EQ(app.exits(), std::vector<int>{0});
}

TEST_F(ShellTest, TheLoopEndingByASecondQuitFinishesTheWaiterAtOnce) {
  manager->set(Status::InSession{"Ada"});  // the stop never ends
  auto first = exit_request();
  on_run_event(app, first);
  ASSERT_TRUE(first.prevented);
  auto waiter = app.state<ExitWaiter>();
  ASSERT_TRUE(waiter);
  auto second = exit_request();
  on_run_event(app, second);
  ASSERT_FALSE(second.prevented);

  // The loop has ended: the waiter is joined long before its 3 s deadline
  // and requests nothing, now or later.
  const auto start = Clock::now();
  shell::RunEvent done{shell::RunEvent::Kind::Exit, 0};
  on_run_event(app, done);
  EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(1500));
  EXPECT_FALSE(app.wait_exits(1, std::chrono::milliseconds(100)));
  waiter->finish();  // again: nothing
}

TEST_F(ShellTest, ReopenShowsMainWhateverTheStatus) {
  manager->set(Status::Online{"Noa"});
  main->minimized = true;
  main->requests.clear();
  shell::RunEvent reopen{shell::RunEvent::Kind::Reopen};
  on_run_event(app, reopen);
  EXPECT_EQ(main->requests, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  EXPECT_FALSE(main->minimized);
}

}  // namespace
}  // namespace zov_desktop::app::test
