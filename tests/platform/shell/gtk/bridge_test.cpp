// The pages' bridge in a real web view on a private Xvfb: calls reach the
// program in the order the page made them, with their arguments intact;
// answers and events reach the page, also while it is waiting for others;
// an answer that is not JSON fails only its own call.

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/private_desktop.h"

namespace zov_desktop::platform::shell::gtk {
namespace {

constexpr int kCalls = 30;

// Fires kCalls echoes at once, asks for an event while they are answered,
// then reports what came back.
constexpr char kPage[] = R"html(<!DOCTYPE html><html><body><script>
const bridge = window.zovBridge;
const text = 'caf\u00e9 \u2713 \u2028 "quoted" \\ end';
const tick = new Promise((resolve) => bridge.listen('tick', resolve));
const echoes = [];
for (let n = 0; n < 30; n++) echoes.push(bridge.invoke('echo', { n, text }));
const outcome = (p) => p.then((v) => ['ok', v], (e) => ['failed', e]);
Promise.all([Promise.all(echoes), outcome(bridge.invoke('not json')), outcome(bridge.invoke('no such command')),
             bridge.invoke('emit').then(() => tick)]).then(([answers, bad, unknown, event]) =>
  bridge.invoke('report', {
    answers: answers.map((a) => (a.text === text ? a.n : -1)),
    bad: bad[0], unknown: unknown[0], event: event.text === text ? event.n : -1,
  }));
</script></body></html>)html";

TEST(GtkBridge, CallsArriveInOrderAndAnswersAndEventsReachThePage) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());

  Config config;
  config.product_name = "Bridge test";
  config.version = "0";
  config.identifier = "zov-bridge-test";
  config.assets = {{"page.html", "text/html", reinterpret_cast<const unsigned char*>(kPage), std::strlen(kPage)}};
  config.content_security_policy = "default-src 'self'; script-src 'unsafe-inline'";

  std::vector<std::uint64_t> arrived;  // echoes' numbers, as they reached the program
  std::string echoed_text;
  json::Value report;
  std::atomic<bool> reported{false};
  Handlers handlers;
  handlers.setup = [](App& app) {
    WindowConfig w;
    w.label = "page";
    w.page = "page.html";
    w.title = "zov-bridge";
    w.inner_size = {200, 100};
    (void)app.create_window(w);
  };
  handlers.invoke = [&](App& app, Call& call) {
    if (call.command() == "echo") {
      arrived.push_back(json::uint_member(call.args(), "n").value_or(999));
      echoed_text = std::string(json::text_member(call.args(), "text").value_or(""));
      call.resolve(call.args());
    } else if (call.command() == "not json") {
      call.resolve_text("{not json");
    } else if (call.command() == "emit") {
      json::Value payload = json::Value::object();
      payload["n"] = 7;
      payload["text"] = echoed_text;
      // The event goes out after the answer below, in another batch or the same.
      (void)app.emit("tick", json::write(payload));
      call.resolve(json::Value(true));
    } else if (call.command() == "report") {
      report = call.args();
      reported = true;
      call.resolve(json::Value(true));
      (void)app.exit(0);
    } else {
      return false;
    }
    return true;
  };
  Built built = build(config, std::move(handlers));
  ASSERT_TRUE(built.application) << built.error;
  App& app = built.application->app();
  // A page that never reports must not hang the suite.
  std::thread watchdog([&app, &reported] {
    for (int i = 0; i < 1200 && !reported; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!reported) (void)app.exit(1);
  });
  const int code = built.application->run();
  watchdog.join();
  built.application.reset();

  ASSERT_TRUE(reported) << "the page never reported";
  EXPECT_EQ(code, 0);
  std::vector<std::uint64_t> in_order;
  for (std::uint64_t n = 0; n < kCalls; ++n) in_order.push_back(n);
  EXPECT_EQ(arrived, in_order);
  EXPECT_EQ(echoed_text, "caf\u00e9 \u2713 \u2028 \"quoted\" \\ end");
  json::Value answers = json::Value::array();
  for (std::uint64_t n = 0; n < kCalls; ++n) answers.push_back(n);
  EXPECT_EQ(report["answers"], answers) << "an answer lost, reordered or changed";
  EXPECT_EQ(report["bad"], "failed");
  EXPECT_EQ(report["unknown"], "failed");
  EXPECT_EQ(report["event"], 7);
}

}  // namespace
}  // namespace zov_desktop::platform::shell::gtk
