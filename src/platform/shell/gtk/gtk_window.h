#pragma once
// Internal to the GTK shell: one labelled window (a GtkWindow holding one
// WebKitWebView with its own content manager, so every call knows its
// window). Main thread only. After the widget is destroyed every request
// fails.

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "json/json.h"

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
  // A message for the page (a JSON object: an event). The page holds a
  // request open for them; they go out with it, in order, at once if it
  // waits, else when it asks next. Beyond kOutboxEvents waiting, an event is
  // dropped.
  void deliver(std::string message);
  // Whether a bridge request naming `document` is to be served: the
  // document the page shows now, or the first request of a new one, which
  // replaces it (the answers still owed to the old one are dropped). A
  // document once replaced is refused.
  bool adopt(std::string_view document);
  // The page's request for what was delivered, answered with a JSON array
  // once there is something; it replaces one still held.
  void collect(WebKitURISchemeRequest* request);
  // One message the page posted (JSON text): answered at once, refused when
  // it is no message of the bridge or too many calls are still open.
  void post(WebKitURISchemeRequest* request, std::string_view text);
  // Destroys the widget without asking the handlers; the application hears of it.
  void destroy();
  bool alive() const { return window_ != nullptr; }
  WebKitWebView* view() const { return view_; }
  // Whether `uri` is the address of this window's page (query and
  // fragment aside).
  bool shows_its_page(std::string_view uri) const;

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
  static gboolean on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*, gpointer);

  static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
  static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
  static gboolean on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError*, gpointer self);
  static gboolean on_restore_late(gpointer self);
  static gboolean on_retry(gpointer self);

  void invoke(const json::Value& message);
  void reply(const std::string& document, std::uint64_t id, bool ok, const std::string& text);
  void hand_over();
  // The page is gone with its web process; it is loaded again.
  void restore();
  void restored();
  void lost();
  void arm(GSourceFunc then);  // the restore timer
  // Sets the zoom so that the page, `page_width` of its pixels wide, has
  // one pixel per logical pixel of the window.
  void keep_unzoomed(double page_width);
  int scale() const;
  void fix_size(int width, int height);
  void release_in_page(GdkDevice* pointer, guint button, GdkModifierType state);
  void forget_widgets();

  struct Outgoing {
    bool reply;  // else an event
    std::string text;
  };

  GtkApp& app_;
  WindowConfig config_;
  WebKitWebContext* context_;
  GtkWidget* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  WebKitUserContentManager* content_ = nullptr;
  std::shared_ptr<PageShape> shape_;  // see-through windows only
  guint32 last_press_time_ = GDK_CURRENT_TIME;
  std::string document_;                         // the document the page shows, as it names itself
  std::deque<std::string> replaced_;             // documents it showed before, newest last
  std::vector<Outgoing> outbox_;                 // what the page has not collected
  std::size_t events_waiting_ = 0;               // events in the outbox
  std::size_t open_calls_ = 0;                   // calls taken and not yet collected
  WebKitURISchemeRequest* waiting_ = nullptr;    // the page's open request, held
  bool delivered_ = false;                       // handed over since the page last asked
  bool restoring_ = false;                       // loading again after its web process ended
  guint restore_timer_ = 0;                      // the bound of a restore, or the wait for a retry
};

}  // namespace zov_desktop::platform::shell::gtk
