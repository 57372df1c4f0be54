// The pages' bridge in a real web view on a private Xvfb: calls reach the
// program in the order the page made them, with their arguments intact;
// answers and events reach the page, also while it is waiting for others;
// an answer that is not JSON fails only its own call; a call the program
// cannot read fails at once; requests that are not the bridge's own (a body,
// no document, another collector) are refused without harm; an answer
// reaches only the document that asked.

#include <gtest/gtest.h>


#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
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

// Shows `page` in one window and runs the loop until a handler asks for the
// exit (0), or for at most two minutes (1).
int run_page(const char* page, std::function<bool(App&, Call&)> invoke) {
  Config config;
  config.product_name = "Bridge test";
  config.version = "0";
  config.identifier = "zov-bridge-test";
  const auto* bytes = reinterpret_cast<const unsigned char*>(page);
  // A second file, which must not load as a document.
  config.assets = {{"page.html", "text/html", bytes, std::strlen(page)},
                   {"page.html.js", "text/javascript", bytes, std::strlen(page)}};
  config.content_security_policy = "default-src 'self'; script-src 'unsafe-inline'";
  Handlers handlers;
  handlers.setup = [](App& app) {
    WindowConfig w;
    w.label = "page";
    w.page = "page.html";
    w.title = "zov-bridge";
    w.inner_size = {200, 100};
    (void)app.create_window(w);
  };
  std::atomic<bool> done{false};
  handlers.invoke = [invoke = std::move(invoke), &done](App& app, Call& call) {
    if (call.command() == "report") {
      done = true;
      (void)app.exit(0);
    }
    return invoke(app, call);
  };
  Built built = build(config, std::move(handlers));
  EXPECT_TRUE(built.application) << built.error;
  if (!built.application) return -1;
  App& app = built.application->app();
  // A page that never reports must not hang the suite.
  std::thread watchdog([&app, &done] {
    for (int i = 0; i < 1200 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (!done) (void)app.exit(1);
  });
  const int code = built.application->run();
  watchdog.join();
  built.application.reset();
  return code;
}

TEST(GtkBridge, CallsArriveInOrderAndAnswersAndEventsReachThePage) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());

  std::vector<std::uint64_t> arrived;  // echoes' numbers, as they reached the program
  std::string echoed_text;
  json::Value report;
  const int code = run_page(kPage, [&](App& app, Call& call) {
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
      call.resolve(json::Value(true));
    } else {
      return false;
    }
    return true;
  });

  ASSERT_EQ(code, 0) << "the page never reported";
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

// Requests to the bridge that are not its own, calls the program cannot read
// and calls beyond the open ones it keeps: each settles (or is given up after
// ten seconds as "pending"), and a plain call still works.
constexpr char kOddCallsPage[] = R"html(<!DOCTYPE html><html><body><script>
const bridge = window.zovBridge;
const settled = (p) => Promise.race([p, new Promise((r) => setTimeout(() => r('pending'), 10000))]);
const raw = (url, init) => settled(fetch(url, init).then((r) => (r.ok ? 'taken' : 'refused'), () => 'refused'));
const call = (command, args) => settled(bridge.invoke(command, args).then(() => 'ok', () => 'failed'));
const form = new FormData();
form.append('file', new File(['x'], 'x.txt'));
let deep = {};
for (let i = 0; i < 100; i++) deep = { deep };
const message = '{"kind":"invoke","id":99,"command":"echo","args":{}}';
(async () => {
  const done = sessionStorage.getItem('results');
  if (done) return bridge.invoke('report', JSON.parse(done));
  // Neither a missing path nor another of the program's files loads as a
  // document in place of the page.
  for (const address of ['zov://app/missing.html', 'zov://app/page.html.js', 'data:text/html,x']) {
    location.href = address;
    await new Promise((r) => setTimeout(r, 300));
  }
  const results = {
    stayed: location.href,
    blob: await raw('zov://app/.bridge', { method: 'POST', body: new Blob(['{"kind":"drag"}']) }),
    file: await raw('zov://app/.bridge', { method: 'POST', body: form }),
    bare: await raw('zov://app/.bridge', { method: 'POST' }),
    undocumented: await raw('zov://app/.bridge', { method: 'POST', headers: { 'X-Zov-Message': message } }),
    inbox: await raw('zov://app/.bridge-inbox', {}),
    inbox_posted: await raw('zov://app/.bridge-inbox', { method: 'POST' }),
    surrogate: await call('echo', { text: 'lone \ud800' }),
    nested: await call('echo', deep),
    long: await call('echo', { text: 'x'.repeat(70000) }),
    plain: await call('echo', { text: 'caf\u00e9 \ud83d\ude00' }),
  };
  // Calls the program holds: past 4096 waiting for their answers, more are
  // refused; a new document starts with none.
  const held = [];
  for (let i = 0; i < 4100; i++) held.push(bridge.invoke('hold').then(() => 'ok', () => 'failed'));
  results.beyond = await settled(Promise.all(held.slice(4096)));
  sessionStorage.setItem('results', JSON.stringify(results));
  location.reload();
})();
</script></body></html>)html";

TEST(GtkBridge, OddRequestsAreRefusedAndUnreadableCallsFailAtOnce) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());

  json::Value report;
  std::vector<std::string> echoed;
  std::vector<Call> held;
  const int code = run_page(kOddCallsPage, [&](App&, Call& call) {
    if (call.command() == "echo") {
      echoed.emplace_back(json::text_member(call.args(), "text").value_or("(not a text)"));
      call.resolve(call.args());
    } else if (call.command() == "hold") {
      held.push_back(call.share());
    } else if (call.command() == "report") {
      report = call.args();
      call.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  });

  ASSERT_EQ(code, 0) << "the page never reported";
  json::Value expected = {{"stayed", "zov://app/page.html"},
                          {"blob", "refused"},
                          {"file", "refused"},
                          {"bare", "refused"},
                          {"undocumented", "refused"},
                          {"inbox", "refused"},
                          {"inbox_posted", "refused"},
                          {"surrogate", "failed"},
                          {"nested", "failed"},
                          {"long", "failed"},
                          {"plain", "ok"},
                          {"beyond", {"failed", "failed", "failed", "failed"}}};
  EXPECT_EQ(report, expected);
  EXPECT_EQ(echoed, std::vector<std::string>{"caf\u00e9 \U0001F600"}) << "only the plain call reaches the program";
  EXPECT_EQ(held.size(), 4096u);
}

// The first document makes a call that the program holds (its second),
// then reloads. The second document, once an answer has reached it, makes
// its second call, and only then is the held call answered.
constexpr char kReloadPage[] = R"html(<!DOCTYPE html><html><body><script>
const bridge = window.zovBridge;
if (!sessionStorage.getItem('reloaded')) {
  sessionStorage.setItem('reloaded', 'yes');
  bridge.invoke('taken');
  bridge.invoke('hold').then((v) => bridge.invoke('report', { old: v }));
  bridge.invoke('taken').then(() => location.reload());
} else {
  bridge.invoke('taken').then(() => bridge.invoke('second')).then((v) => bridge.invoke('report', { second: v }));
}
</script></body></html>)html";

TEST(GtkBridge, AnAnswerReachesOnlyTheDocumentThatAsked) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());

  std::optional<Call> held;
  json::Value report;
  const int code = run_page(kReloadPage, [&](App&, Call& call) {
    if (call.command() == "hold") {
      held = call.share();
    } else if (call.command() == "taken") {
      call.resolve(nullptr);
    } else if (call.command() == "second") {
      if (held) held->resolve(json::Value("meant for the old document"));
      call.resolve(json::Value("fresh"));
    } else if (call.command() == "report") {
      report = call.args();
      call.resolve(nullptr);
    } else {
      return false;
    }
    return true;
  });
  held.reset();

  ASSERT_EQ(code, 0) << "the page never reported";
  EXPECT_EQ(report, json::Value({{"second", "fresh"}}));
}

// What the pages do not use is not there to be misused.
constexpr char kFeaturesPage[] = R"html(<!DOCTYPE html><html><body><script>
const canvas = document.createElement('canvas');
window.zovBridge.invoke('report', {
  webgl: !!(canvas.getContext('webgl') || canvas.getContext('webgl2')),
  audio: typeof AudioContext !== 'undefined' || typeof webkitAudioContext !== 'undefined',
  capture: !!(navigator.mediaDevices && navigator.mediaDevices.getUserMedia),
  fullscreen: !!(document.fullscreenEnabled || document.webkitFullscreenEnabled),
});
</script></body></html>)html";

TEST(GtkBridge, TheViewsOfferNoWebGLAudioMediaCaptureOrFullScreen) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());

  json::Value report;
  const int code = run_page(kFeaturesPage, [&](App&, Call& call) {
    if (call.command() != "report") return false;
    report = call.args();
    call.resolve(nullptr);
    return true;
  });

  ASSERT_EQ(code, 0) << "the page never reported";
  EXPECT_EQ(report, json::Value({{"webgl", false}, {"audio", false}, {"capture", false}, {"fullscreen", false}}));
}

}  // namespace
}  // namespace zov_desktop::platform::shell::gtk
