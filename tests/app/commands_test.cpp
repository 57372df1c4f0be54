// The setup step and the nine page commands on the fake shell.

#include "shell_fixture.h"

namespace zov_desktop::app::test {
namespace {

using session::Status;

constexpr char kIdle[] =
    R"({"state":"idle","notice":null,"locked_until":null,"missing":{"screen_recording":false,"accessibility":false,"full_disk_access":false}})";

TEST_F(ShellTest, SetupTitlesMainAndRegistersTheManagerOnce) {
  EXPECT_EQ(main->title, "Kestova Support v0.1.4");
  EXPECT_EQ(main->config.title, "Kestova Support");
  // A second registration keeps the first manager.
  auto other = std::make_shared<session::Manager>(flavor::kBuild, dir, nullptr, system());
  EXPECT_FALSE(app.manage(other));
  EXPECT_EQ(app.state<session::Manager>(), manager);
}

TEST_F(ShellTest, CommandsAnswerAsTheTableSays) {
  struct Case {
    std::string command;
    json::Value args;
    bool ok;
    std::string json;
  };
  const std::vector<Case> cases = {
      {"status", json::Value::object(), true, kIdle},
      {"flavor", json::Value::object(), true, R"("prod")"},
      {"stop", json::Value::object(), true, "null"},
      {"request_full_disk_access", json::Value::object(), true, "null"},
      {"collapse_banner", {{"collapsed", true}}, true, "false"},  // no banner
      {"collapse_banner", {{"collapsed", "yes"}}, false, R"("invalid args `collapsed` for command `collapse_banner`")"},
      {"collapse_banner", json::Value::object(), false, R"("invalid args `collapsed` for command `collapse_banner`")"},
      {"drag_banner", json::Value::object(), true, "null"},  // no banner
      {"redeem", {{"code", "12"}}, false, R"({"error":"format"})"},
      {"redeem", json::Value::object(), false, R"("invalid args `code` for command `redeem`")"},
      {"redeem", {{"code", 123456789}}, false, R"("invalid args `code` for command `redeem`")"},
  };
  for (const auto& c : cases) {
    Answer a = call(c.command, c.args);
    EXPECT_EQ(a.ok, c.ok) << c.command << " " << json::write(c.args);
    EXPECT_EQ(a.json, c.json) << c.command << " " << json::write(c.args);
  }
  EXPECT_EQ(panes, std::vector<std::string>{"Privacy_AllFiles"});
  EXPECT_EQ(manager->status().to_json(), kIdle);
  EXPECT_TRUE(main->requests.empty() || main->requests == std::vector<std::string>{"set_title"});
}

TEST_F(ShellTest, UnknownNamesAreNotHandledAndChangeNothing) {
  for (const std::string name : {"nope", "Status", "status ", "", "redeem2", "collapse"}) {
    bool handled = true;
    auto f = send(name, json::Value::object(), &handled);
    EXPECT_FALSE(handled) << name;
  }
  EXPECT_EQ(status_events(), 0u);
  EXPECT_EQ(manager->status().to_json(), kIdle);
}

TEST_F(ShellTest, RedeemAnswersFromTheRuntime) {
  {
    std::lock_guard l(mutex);
    missing.screen_recording = true;
  }
  Answer a = call("redeem", {{"code", "123-456-789"}});
  EXPECT_FALSE(a.ok);
  EXPECT_EQ(json::parse(a.json)->value("error", ""), "permissions");
}

TEST_F(ShellTest, RequestPermissionsAsksForWhatAFreshCheckFinds) {
  {
    std::lock_guard l(mutex);
    missing.accessibility = true;
  }
  EXPECT_EQ(call("request_permissions").json, "null");
  ASSERT_EQ(requested.size(), 1u);
  EXPECT_TRUE(requested[0].accessibility);
  EXPECT_FALSE(requested[0].screen_recording);
  EXPECT_EQ(status_events(), 0u);  // the status is not touched
}

TEST_F(ShellTest, RefreshPermissionsEmitsOnlyWhileIdle) {
  EXPECT_EQ(call("refresh_permissions").json, "null");
  EXPECT_EQ(status_events(), 1u);
  {
    std::lock_guard l(mutex);
    missing.full_disk_access = true;
  }
  EXPECT_EQ(call("refresh_permissions").json, "null");
  ASSERT_EQ(status_events(), 2u);
  EXPECT_NE(app.emitted().back().payload.find(R"("full_disk_access":true)"), std::string::npos);

  manager->set(Status::Online{"Noa"});
  const auto before = status_events();
  EXPECT_EQ(call("refresh_permissions").json, "null");
  EXPECT_EQ(status_events(), before);
  EXPECT_EQ(call("status").json, R"({"state":"online","staff_name":"Noa"})");
}

TEST_F(ShellTest, SinkEmitsBeforeItPostsTheWindowReaction) {
  manager->set(Status::InSession{"Ada"});
  const auto order = app.order();
  ASSERT_EQ(order.size(), 2u);
  EXPECT_EQ(order[0], "emit status");
  EXPECT_EQ(order[1], "main");
  EXPECT_EQ(app.emitted().back().payload, R"({"state":"in_session","admin_name":"Ada"})");
  EXPECT_FALSE(app.window(kBannerLabel));  // only on the main thread
  app.run_pending();
  EXPECT_TRUE(app.window(kBannerLabel));
}

TEST_F(ShellTest, AFailedEmitStillPostsTheReaction) {
  app.fail_emit = true;
  manager->set(Status::InSession{"Ada"});
  EXPECT_EQ(app.pending(), 1u);
  app.run_pending();
  EXPECT_TRUE(app.window(kBannerLabel));
}

}  // namespace
}  // namespace zov_desktop::app::test
