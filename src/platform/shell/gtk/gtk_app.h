#pragma once
// Internal to the GTK shell: the application, its windows and its loop.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <map>
#include <memory>
#include <string>

#include "platform/shell/gtk/gtk_shell.h"
#include "platform/shell/gtk/gtk_window.h"
#include "platform/shell/gtk/main_queue.h"

namespace zov_desktop::platform::shell::gtk {

class GtkApp final : public App, public Application {
 public:
  GtkApp(Config config, Handlers handlers);
  ~GtkApp() override;
  bool init(std::string& error);

  // Application
  int run() override;
  App& app() override { return *this; }

  // App
  std::shared_ptr<Window> window(const std::string& label) override;
  std::shared_ptr<Window> create_window(const WindowConfig& config) override;
  bool emit(const std::string& event, const std::string& payload_json) override;
  bool run_on_main_thread(std::function<void()> work) override;
  bool exit(int code) override;
  void cleanup() override;

  // From the windows, on the main thread.
  bool close_requested(GtkShellWindow& window);  // true: let it close
  void destroyed(const std::string& label);
  void page_call(GtkShellWindow& window, Call& call);
  void page_lost(GtkShellWindow& window);
  const std::shared_ptr<MainQueue>& queue() const { return queue_; }
  // What every page's view is made with: the shared settings, and a live
  // view whose web process a new view joins (none for the first).
  WebKitSettings* web_settings() const { return settings_; }
  WebKitWebView* related_view() const;

 private:
  static void serve(WebKitURISchemeRequest* request, gpointer self);
  // A page's bridge: a message it posts, or its request for the program's.
  void bridge(WebKitURISchemeRequest* request, bool collect);
  std::shared_ptr<GtkShellWindow> window_of(WebKitURISchemeRequest* request) const;
  static gboolean on_signal(gpointer self);
  static void on_screen_changed(GdkScreen* screen, gpointer self);
  void request_exit(int code);
  void quit(int code);

  Config config_;
  Handlers handlers_;
  std::shared_ptr<MainQueue> queue_ = std::make_shared<MainQueue>();
  WebKitWebContext* context_ = nullptr;
  WebKitSettings* settings_ = nullptr;
  std::map<std::string, std::shared_ptr<GtkShellWindow>> windows_;
  bool quitting_ = false;
  bool running_ = false;
  int exit_code_ = 0;
};

}  // namespace zov_desktop::platform::shell::gtk
