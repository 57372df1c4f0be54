// The program's banner page in a real web view on a private Xvfb, through
// what a customer's desktop does to it during a session: a right-click opens
// no browser menu, a reload brings it back with its text, and after its web
// process is killed it shows again with its text and a Stop button that a
// click reaches.

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app/config.h"
#include "json/json.h"
#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/private_desktop.h"
#include "support/web_processes.h"
#include "timing/timing.h"

namespace zov_desktop::platform::shell::gtk {
namespace {

using Clock = std::chrono::steady_clock;

// Sent to the page as raw JSON text in answer to "status"; names_the_admin() looks for the name in
// it.
constexpr char kStatus[] = R"({"state":"in_session","admin_name":"Avi Probe"})";
// click() adds these to positions in the page to get positions on the screen, so the window must
// really stand here.
constexpr int kLeft = 100, kTop = 100;  // where the banner is put

std::string read_file(const std::string& path) {
  // A file that cannot be opened gives an empty text, not an error.
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Serves the banner's files to a real shell and plays the program's side of its calls. Two threads
// are at work: the caller of run() runs the GTK loop, while the check runs on a second thread and
// reaches GTK only through on_main(). The helpers that use on_main(), such as eval() and click(),
// therefore belong to the check's thread.
class BannerPage {
 public:
  static constexpr std::array<const char*, 6> kFiles = {"banner.html", "banner.js", "i18n.js",
                                                         "motion.js",   "style.css", "assets/kestova-mark.svg"};

  BannerPage() {
    // The assets point into these strings. Growing the vector would move the strings, and a short
    // one keeps its characters inside itself, so its pointer would dangle.
    files_.reserve(kFiles.size());
    for (const char* name : kFiles) {
      files_.push_back(read_file(std::string(ZOV_UI_DIR) + "/" + name));
      const std::string n = name;
      // Whatever is not HTML, script or style is served as SVG, so a file of another kind added to
      // the list needs its own case here.
      const char* type = n.ends_with(".html") ? "text/html"
                         : n.ends_with(".js") ? "text/javascript"
                         : n.ends_with(".css") ? "text/css"
                                               : "image/svg+xml";
      config_.assets.push_back({name, type, reinterpret_cast<const unsigned char*>(files_.back().data()),
                                files_.back().size()});
    }
    config_.product_name = "Page life test";
    config_.version = "0";
    config_.identifier = "zov-page-life-test";
    config_.content_security_policy = app::kContentSecurityPolicy;
  }

  // Runs the loop with the banner open while `check` runs on its own
  // thread; the loop ends when it returns.
  void run(const std::function<void()>& check) {
    Handlers handlers;
    handlers.setup = [](App& app) {
      WindowConfig w;
      w.label = "banner";
      w.page = "banner.html";
      w.title = "zov-banner";
      w.inner_size = {580, 56};
      w.resizable = false;
      w.decorations = false;
      w.shadow = false;
      w.transparent = true;
      w.focused = false;
      // Placed only when the window was made; a failure shows later, when the check finds no view.
      if (auto made = app.create_window(w)) (void)made->set_position({kLeft, kTop});
    };
    handlers.invoke = [this](App&, Call& call) {
      if (call.command() == "status") {
        call.resolve_text(kStatus);
      } else if (call.command() == "stop") {
        // Set on the loop's thread and polled from the check's, hence the atomic flag.
        stopped = true;
        call.resolve(nullptr);
      } else if (call.command() == "collapse_banner") {
        call.resolve(json::Value(false));
      } else if (call.command() == "drag_banner") {
        call.resolve(nullptr);
      } else {
        return false;
      }
      return true;
    };
    handlers.window_event = [this](App&, Window&, WindowEvent& event) {
      if (event.kind == WindowEvent::Kind::PageLost) lost = true;
    };
    Built built = build(config_, std::move(handlers));
    ASSERT_TRUE(built.application) << built.error;
    app_ = &built.application->app();
    std::thread checker([&] {
      // Ends the loop however the check leaves. A fatal assertion in the check only returns from
      // it, and without this exit run() would go on waiting.
      struct Exit {
        App& app;
        ~Exit() { (void)app.exit(0); }
      } exit_at_end{*app_};
      check();
    });
    EXPECT_EQ(built.application->run(), 0);
    // The check uses the application until it returns, so the thread is joined before the
    // application is destroyed.
    checker.join();
    built.application.reset();
  }

  // Runs `work` on the loop's thread and waits for it to finish. Called from the loop's own thread
  // it would wait for itself until the time is up. The promise is shared so that it still exists
  // if the work runs after the wait was given up.
  void on_main(std::function<void()> work) {
    auto done = std::make_shared<std::promise<void>>();
    auto future = done->get_future();
    ASSERT_TRUE(app_->run_on_main_thread([work = std::move(work), done] {
      work();
      done->set_value();
    }));
    ASSERT_EQ(future.wait_for(std::chrono::seconds(60)), std::future_status::ready);
  }

  // The banner's web view; main thread.
  static WebKitWebView* view() {
    WebKitWebView* found = nullptr;
    GList* all = gtk_window_list_toplevels();
    for (GList* l = all; l; l = l->next) {
      GtkWidget* child = gtk_bin_get_child(GTK_BIN(l->data));
      if (g_strcmp0(gtk_window_get_title(GTK_WINDOW(l->data)), "zov-banner") == 0 && WEBKIT_IS_WEB_VIEW(child)) {
        found = WEBKIT_WEB_VIEW(child);
      }
    }
    // Frees the list alone; the windows in it belong to GTK.
    g_list_free(all);
    return found;
  }

  // What `script` gives as a text in the page; none when the page cannot run
  // it (no page, no web process).
  std::optional<std::string> eval(const std::string& script) {
    // Held by both this call and the callback, because the answer may come after this call has
    // stopped waiting.
    auto result = std::make_shared<std::promise<std::optional<std::string>>>();
    auto future = result->get_future();
    // This returns once the script has been handed over, not when it has run. The answer arrives
    // later on the loop, which must be free to turn meanwhile.
    on_main([&] {
      WebKitWebView* v = view();
      if (!v) return result->set_value(std::nullopt);
      // The C callback takes a single plain pointer, so a shared_ptr on the heap travels through
      // it; the callback's unique_ptr deletes it on every path.
      auto* keep = new std::shared_ptr<std::promise<std::optional<std::string>>>(result);
      webkit_web_view_evaluate_javascript(
          v, script.c_str(), -1, nullptr, nullptr, nullptr,
          [](GObject* source, GAsyncResult* res, gpointer data) {
            std::unique_ptr<std::shared_ptr<std::promise<std::optional<std::string>>>> p(
                static_cast<std::shared_ptr<std::promise<std::optional<std::string>>>*>(data));
            // Null when the script threw or its web process went away; both become "none".
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), res, nullptr);
            if (!value) return (*p)->set_value(std::nullopt);
            char* text = jsc_value_to_string(value);
            (*p)->set_value(std::string(text ? text : ""));
            g_free(text);
            g_object_unref(value);
          },
          keep);
    });
    // Running out of time looks like any other failure, so a caller that polls simply asks again.
    if (future.wait_for(std::chrono::seconds(30)) != std::future_status::ready) return std::nullopt;
    return future.get();
  }

  // A document that has not seen the marker the test set in the one before.
  bool fresh() { return eval("String(window.before)") == "undefined"; }

  // The banner names the admin in control.
  bool names_the_admin() {
    // While the element does not exist the script throws and eval() gives none, which counts as
    // not naming the admin yet.
    auto text = eval("document.getElementById('text').textContent");
    return text && text->find("Avi Probe") != std::string::npos;
  }

  // A real click with `button` on the middle of the element `id`, as the X
  // server delivers one.
  void click(const std::string& id, int button, const std::string& display) {
    // The middle in page coordinates: an element at x 200 that is 60 wide gives 230, and the
    // pointer then goes to 330 on the screen. This works because the window has no decorations to
    // shift the page.
    auto at = eval("(() => { const r = document.getElementById('" + id + "').getBoundingClientRect();" +
                   " return Math.round(r.x + r.width / 2) + ' ' + Math.round(r.y + r.height / 2); })()");
    ASSERT_TRUE(at);
    std::istringstream xy(*at);
    int x = 0, y = 0;
    xy >> x >> y;
    EXPECT_EQ(zov_desktop::test::run_with_display(display, "xdotool mousemove " + std::to_string(kLeft + x) + " " +
                                                               std::to_string(kTop + y) + " click " +
                                                               std::to_string(button)),
              0);
  }

  // Whether a menu of this process is shown (tooltips do not count).
  bool menu_shown() {
    bool shown = false;
    on_main([&] {
      GList* all = gtk_window_list_toplevels();
      for (GList* l = all; l; l = l->next) {
        GtkWindow* w = GTK_WINDOW(l->data);
        // GTK shows a popup menu in a toplevel window of its own with the menu as its child. The
        // window can exist while hidden, so it must also be mapped.
        if (gtk_widget_get_mapped(GTK_WIDGET(w)) && GTK_IS_MENU(gtk_bin_get_child(GTK_BIN(w)))) shown = true;
      }
      g_list_free(all);
    });
    return shown;
  }

  std::atomic<bool> stopped{false};
  std::atomic<bool> lost{false};

 private:
  // Must stay unchanged while the application runs, since config_ holds pointers into these texts.
  std::vector<std::string> files_;
  Config config_;
  App* app_ = nullptr;
};

TEST(GtkPageLife, ARightClickShowsNoMenuAndAReloadKeepsTheBannersText) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());
  BannerPage banner;
  banner.run([&] {
    ASSERT_TRUE(wait_for([&] { return banner.names_the_admin(); })) << "the banner never named the admin";
    banner.click("text", 3, desktop.x.display());
    // Success here means that no menu was seen during the whole two seconds, so a passing run
    // spends that time.
    EXPECT_FALSE(wait_for([&] { return banner.menu_shown(); }, std::chrono::seconds(2))) << "a menu opened";
    // The marker lives on the window object, which a new document does not inherit. An assignment
    // yields its value, so the result also proves that the script ran.
    ASSERT_EQ(banner.eval("window.before = 'reload'"), "reload");
    // As the browser menu's Reload did.
    banner.on_main([] { webkit_web_view_reload(BannerPage::view()); });
    // The old document names the admin too, so the name alone could be seen before the reload has
    // happened.
    EXPECT_TRUE(wait_for([&] { return banner.fresh() && banner.names_the_admin(); }))
        << "the reloaded banner does not name the admin";
  });
  // An ordinary reload must not be reported as a lost page.
  EXPECT_FALSE(banner.lost);
}

TEST(GtkPageLife, AfterItsWebProcessIsKilledTheBannerShowsAgainAndStopWorks) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());
  BannerPage banner;
  banner.run([&] {
    ASSERT_TRUE(wait_for([&] { return banner.names_the_admin(); })) << "the banner never named the admin";
    ASSERT_EQ(banner.eval("window.before = 'crash'"), "crash");
    const std::vector<pid_t> web = zov_desktop::test::web_processes(getpid());
    ASSERT_FALSE(web.empty()) << "no web process found";
    // Killed from outside, as a crash would be, with no chance for the process to say goodbye.
    for (pid_t pid : web) kill(pid, SIGKILL);
    EXPECT_TRUE(wait_for([&] { return banner.fresh() && banner.names_the_admin(); }))
        << "the banner did not come back";
    // Goes through the X server to the new page, so it shows that the page takes input and its
    // calls reach the program again, not just that it is drawn.
    banner.click("stop", 1, desktop.x.display());
    EXPECT_TRUE(wait_for([&] { return banner.stopped.load(); })) << "Stop did nothing";
  });
  // A single death is made good by loading again and is not reported as lost.
  EXPECT_FALSE(banner.lost);
}

TEST(GtkPageLife, AWebProcessEndingAgainBeforeThePageShowsLosesItUntilALaterTry) {
  PrivateDesktop desktop;
  ASSERT_FALSE(desktop.home.empty());
  // The 5 s bounds of loading again and of the next try, at 2 s.
  timing::set_scale(0.4);
  BannerPage banner;
  banner.run([&] {
    ASSERT_TRUE(wait_for([&] { return banner.names_the_admin(); })) << "the banner never named the admin";
    ASSERT_EQ(banner.eval("window.before = 'twice'"), "twice");
    banner.on_main([] { webkit_web_view_terminate_web_process(BannerPage::view()); });
    bool loading = false;
    // The second end must come while the page is being loaded again. Ending the process before
    // that would only repeat the first end.
    ASSERT_TRUE(wait_for([&] {
      banner.on_main([&] { loading = webkit_web_view_is_loading(BannerPage::view()); });
      return loading;
    })) << "the page was not loaded again";
    banner.on_main([] { webkit_web_view_terminate_web_process(BannerPage::view()); });
    // Lost comes first and the recovery after it: the report does not end the attempts to bring
    // the page back.
    EXPECT_TRUE(wait_for([&] { return banner.lost.load(); })) << "the page was not reported lost";
    EXPECT_TRUE(wait_for([&] { return banner.fresh() && banner.names_the_admin(); }))
        << "the page did not come back later";
  });
  // The scale outlives this test's objects, so it is put back for the tests that follow. A fatal
  // assertion inside the check leaves only the check, so this line is still reached.
  timing::set_scale(1);
}

}  // namespace
}  // namespace zov_desktop::platform::shell::gtk
