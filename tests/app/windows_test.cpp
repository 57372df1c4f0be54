// The window reaction to the status and the banner's placement.

#include <cmath>
#include <limits>

#include "app/windows.h"
#include "shell_fixture.h"

namespace zov_desktop::app::test {
namespace {

using session::Status;

TEST_F(ShellTest, InSessionOpensOneBannerAtTheTopCentreOfThePrimaryMonitor) {
  sync_windows(app, Status::InSession{"Ada"});
  auto banner = app.fake_window(kBannerLabel);
  ASSERT_TRUE(banner);
  const auto& c = banner->config;
  EXPECT_EQ(c.page, "banner.html");
  EXPECT_EQ(c.title, "Kestova Support");
  EXPECT_EQ(c.inner_size, (shell::LogicalSize{580, 56}));
  EXPECT_FALSE(c.resizable);
  EXPECT_FALSE(c.decorations);
  EXPECT_FALSE(c.shadow);
  EXPECT_TRUE(c.transparent);
  EXPECT_TRUE(c.always_on_top);
  EXPECT_FALSE(c.focused);
  EXPECT_TRUE(c.accept_first_mouse);
  EXPECT_FALSE(c.in_switcher);
  EXPECT_EQ(banner->inner, (shell::LogicalSize{580, 56}));
  EXPECT_EQ(banner->position, (shell::Position{860, 41}));
  EXPECT_EQ(banner->requests, (std::vector<std::string>{"primary_monitor", "set_inner_size", "set_position"}));

  // The admin name changed: the same banner, not moved.
  banner->position = {5, 600};
  banner->requests.clear();
  sync_windows(app, Status::InSession{"Bea"});
  EXPECT_EQ(app.created.size(), 1u);
  EXPECT_TRUE(banner->requests.empty());
}

TEST_F(ShellTest, LeavingTheSessionClosesTheBannerAndIdleBringsMainBack) {
  sync_windows(app, Status::InSession{"Ada"});
  main->minimized = true;
  main->requests.clear();
  sync_windows(app, Status::Online{"Noa"});
  EXPECT_FALSE(app.window(kBannerLabel));
  EXPECT_TRUE(main->requests.empty());  // only idle touches main

  sync_windows(app, Status::Idle{});
  EXPECT_EQ(main->requests, (std::vector<std::string>{"is_minimized", "unminimize", "show", "set_focus"}));
  EXPECT_FALSE(main->minimized);
  EXPECT_TRUE(main->focused);

  // Not minimised: left alone.
  main->requests.clear();
  sync_windows(app, Status::Idle{});
  EXPECT_EQ(main->requests, std::vector<std::string>{"is_minimized"});
}

TEST_F(ShellTest, IdleWhileAQuitIsDeferredLeavesMainMinimised) {
  main->minimized = true;
  EXITING.store(true);
  sync_windows(app, Status::Idle{});
  EXPECT_TRUE(main->minimized);
}

TEST_F(ShellTest, FailedWindowRequestsAreIgnored) {
  // A failed minimise query counts as not minimised.
  main->minimized = true;
  main->failing = {"is_minimized"};
  sync_windows(app, Status::Idle{});
  EXPECT_TRUE(main->minimized);

  // show_main goes on past each failure.
  main->failing = {"unminimize", "show"};
  main->requests.clear();
  show_main(app);
  EXPECT_EQ(main->requests, (std::vector<std::string>{"unminimize", "show", "set_focus"}));
  EXPECT_TRUE(main->focused);

  // A banner that cannot be made is not placed; the next in-session status tries again.
  app.fail_create = true;
  sync_windows(app, Status::InSession{"Ada"});
  EXPECT_FALSE(app.window(kBannerLabel));
  app.fail_create = false;
  sync_windows(app, Status::InSession{"Ada"});
  EXPECT_TRUE(app.window(kBannerLabel));
  EXPECT_EQ(app.created.size(), 2u);
}

TEST_F(ShellTest, WithoutAPrimaryMonitorTheBannerStaysWhereTheShellPutIt) {
  app.primary.reset();
  sync_windows(app, Status::InSession{"Ada"});
  auto banner = app.fake_window(kBannerLabel);
  ASSERT_TRUE(banner);
  EXPECT_EQ(banner->requests, std::vector<std::string>{"primary_monitor"});
}

TEST_F(ShellTest, CollapseAndExpandKeepTheCentreAndSnapNearTheTop) {
  sync_windows(app, Status::InSession{"Ada"});
  auto banner = app.fake_window(kBannerLabel);
  ASSERT_TRUE(banner);

  // Not moved: the tab touches the top, same centre.
  EXPECT_EQ(call("collapse_banner", {{"collapsed", true}}).json, "false");
  EXPECT_EQ(banner->inner, (shell::LogicalSize{80, 30}));
  EXPECT_EQ(banner->position, (shell::Position{1360, 25}));
  EXPECT_EQ(call("collapse_banner", {{"collapsed", false}}).json, "false");
  EXPECT_EQ(banner->position, (shell::Position{860, 41}));

  // Dragged down: floating, the height kept both ways.
  banner->position = {860, 600};
  EXPECT_EQ(call("collapse_banner", {{"collapsed", true}}).json, "true");
  EXPECT_EQ(banner->position, (shell::Position{1360, 600}));
  EXPECT_EQ(call("collapse_banner", {{"collapsed", false}}).json, "true");
  EXPECT_EQ(banner->position, (shell::Position{860, 600}));

  // A tab in the bottom right corner expands into the corner of the work area.
  (void)call("collapse_banner", {{"collapsed", true}});
  banner->position = {2880 - 160, 25 + 1775 - 60};
  EXPECT_EQ(call("collapse_banner", {{"collapsed", false}}).json, "true");
  EXPECT_EQ(banner->position, (shell::Position{2880 - 1160, 25 + 1775 - 112}));

  // The threshold: 8 x scale + 1 below the top still rests.
  (void)call("collapse_banner", {{"collapsed", true}});
  banner->position = {1360, 42};
  EXPECT_EQ(call("collapse_banner", {{"collapsed", true}}).json, "false");
  EXPECT_EQ(banner->position.y, 25);
  banner->position = {1360, 43};
  EXPECT_EQ(call("collapse_banner", {{"collapsed", true}}).json, "true");
  EXPECT_EQ(banner->position.y, 43);

  EXPECT_EQ(call("drag_banner").json, "null");
  EXPECT_EQ(banner->drags, 1);
}

TEST_F(ShellTest, CollapseWithoutGeometryMovesNothing) {
  sync_windows(app, Status::InSession{"Ada"});
  auto banner = app.fake_window(kBannerLabel);
  ASSERT_TRUE(banner);
  for (const std::string failing : {"current_monitor", "outer_position", "outer_size"}) {
    banner->failing = {failing};
    banner->requests.clear();
    EXPECT_FALSE(collapse_banner(app, true)) << failing;
    EXPECT_EQ(banner->inner, (shell::LogicalSize{580, 56})) << failing;
    for (const auto& r : banner->requests) EXPECT_NE(r.rfind("set_", 0), 0u) << failing << " " << r;
  }
  banner->failing.clear();
  banner->monitor.reset();
  EXPECT_FALSE(collapse_banner(app, true));
  EXPECT_EQ(banner->inner, (shell::LogicalSize{580, 56}));
}

// A smaller screen (a new resolution, a monitor gone): the banner, bar or
// tab, comes back into the work area, so its Stop stays reachable.
TEST_F(ShellTest, AfterTheScreenChangesTheBannerIsMovedBackOntoIt) {
  sync_windows(app, Status::InSession{"Ada"});
  auto banner = app.fake_window(kBannerLabel);
  ASSERT_TRUE(banner);
  banner->monitor = kMonitor;
  ASSERT_EQ(banner->position, (shell::Position{860, 41}));

  const shell::Monitor smaller{{0, 25, 1600, 875}, 2.0};
  banner->monitor = smaller;
  shell::RunEvent changed{shell::RunEvent::Kind::ScreenChanged};
  on_run_event(app, changed);
  EXPECT_EQ(banner->inner, (shell::LogicalSize{580, 56}));
  EXPECT_EQ(banner->position, (shell::Position{1600 - 1160, 41}));

  // The tab stays a tab; one dragged low comes up into the work area.
  banner->monitor = kMonitor;
  (void)call("collapse_banner", {{"collapsed", true}});
  banner->position = {2600, 1500};
  banner->monitor = smaller;
  on_run_event(app, changed);
  EXPECT_EQ(banner->inner, (shell::LogicalSize{80, 30}));
  EXPECT_EQ(banner->position, (shell::Position{1600 - 160, 25 + 875 - 60}));

  // Without a banner nothing is asked.
  sync_windows(app, Status::Idle{});
  on_run_event(app, changed);
}

TEST(BannerPlacement, ClampsRoundsAndAlignsOversizedBannersToTheLeftAndTop) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    shell::Monitor monitor;
    bool floating, collapsed;
    double centre_x, y;
    shell::Position expected;
  };
  const std::vector<Case> cases = {
      {kMonitor, false, false, 1440, 0, {860, 41}},
      {kMonitor, false, true, 1440, 999, {1360, 25}},
      {kMonitor, true, true, 1440, 600, {1360, 600}},
      {kMonitor, true, false, 5000, 5000, {1720, 1688}},
      {kMonitor, true, false, -5000, -5000, {0, 25}},
      // Narrower and lower than the bar: its left and top edges.
      {{{100, 10, 500, 40}, 1.0}, true, false, 350, 30, {100, 10}},
      // Halves away from zero.
      {{{0, 0, 1000, 1000}, 1.0}, true, true, 100.5, 10.5, {61, 11}},
      {{{-1000, 0, 1000, 1000}, 1.0}, true, true, -899.5, 0, {-940, 0}},
      // Not a number gives way to the bound.
      {kMonitor, true, false, nan, nan, {1720, 1688}},
  };
  for (const auto& c : cases) {
    auto p = banner_placement(c.monitor, c.floating, c.collapsed, c.centre_x, c.y);
    EXPECT_EQ(p.position, c.expected) << c.centre_x << "," << c.y;
    EXPECT_EQ(p.size, c.collapsed ? (shell::LogicalSize{80, 30}) : (shell::LogicalSize{580, 56}));
  }
}

}  // namespace
}  // namespace zov_desktop::app::test
