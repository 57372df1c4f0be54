#pragma once
// Internal to the GTK shell: one labelled window (a GtkWindow holding one
// WebKitWebView with its own content manager, so every call knows its
// window). Main thread only. After the widget is destroyed every request
// fails.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/shell/gtk/page_shape.h"
#include "platform/shell/shell.h"

namespace zov_desktop::platform::shell::gtk {

class GtkApp;

class GtkShellWindow final : public Window, public std::enable_shared_from_this<GtkShellWindow> {
 public:
  GtkShellWindow(GtkApp& app, WindowConfig config, WebKitWebContext* context);
  ~GtkShellWindow() override;

  // Builds the widgets; false when GTK or WebKit refused.
  bool create();
  void load_page();
  // A message for the page (a JSON object: a call's answer or an event). The
  // page holds a request open for them; they go out with it, in order, at
  // once if it waits, else when it asks next.
  void deliver(std::string message);
  // The page's request for what was delivered, answered with a JSON array
  // once there is something.
  void collect(WebKitURISchemeRequest* request);
  // Destroys the widget without asking the handlers; the application hears of it.
  void destroy();
  bool alive() const { return window_ != nullptr; }
  // One message its page posted through the bridge (JSON text); what is not
  // a message of the bridge is dropped.
  void receive(const std::string& text);
  WebKitWebView* view() const { return view_; }

  const std::string& label() const override { return config_.label; }
  bool close() override;
  bool minimize() override;
  bool unminimize() override;
  bool show() override;
  bool set_focus() override;
  std::optional<bool> is_minimized() override;
  std::optional<Monitor> current_monitor() override;
  std::optional<Monitor> primary_monitor() override;
  std::optional<Position> outer_position() override;
  std::optional<Size> outer_size() override;
  std::optional<LogicalSize> inner_size() override;
  bool set_inner_size(LogicalSize size) override;
  bool set_position(Position position) override;
  bool set_title(const std::string& title) override;
  bool start_dragging() override;

 private:
  static gboolean on_delete(GtkWidget*, GdkEvent*, gpointer self);
  static void on_destroy(GtkWidget*, gpointer self);
  static gboolean on_button_press(GtkWidget*, GdkEventButton* event, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer self);

  void hand_over();
  static void answer(WebKitURISchemeRequest* request, const std::vector<std::string>& messages);
  int scale() const;
  void fix_size(int width, int height);
  void release_in_page(GdkDevice* pointer, guint button, GdkModifierType state);
  void forget_widgets();

  GtkApp& app_;
  WindowConfig config_;
  WebKitWebContext* context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::shared_ptr<PageShape> shape_;  // see-through windows only
  guint32 last_press_time_ = GDK_CURRENT_TIME;
  std::vector<std::string> outbox_;              // messages the page has not collected
  WebKitURISchemeRequest* waiting_ = nullptr;    // the page's open request, held
  bool delivered_ = false;                       // handed over since the page last asked
};

}  // namespace zov_desktop::platform::shell::gtk
