#include "platform/shell/gtk/gtk_window.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include "platform/shell/gtk/bridge_script.h"
#include "platform/shell/gtk/gtk_app.h"
#include "timing/timing.h"

namespace zov_desktop::platform::shell::gtk {
namespace {

// What waits for a page that does not collect: calls it made (their answers)
// beyond kOpenCalls are refused, events beyond kOutboxEvents dropped.
constexpr std::size_t kOpenCalls = 4096;
constexpr std::size_t kOutboxEvents = 1024;
// Documents a window remembers as replaced, so that their late requests are
// refused rather than taken for a new document.
constexpr std::size_t kReplacedDocuments = 16;
// A page whose web process ended must show again within this, else it is
// lost: a fresh web process and the page's load take well under a second.
constexpr auto kRestoreBound = std::chrono::seconds(5);
// A page's whole pixels round its width: closer than this to one page pixel
// per window pixel counts as unzoomed.
constexpr double kZoomSlack = 0.01;

void finish(WebKitURISchemeRequest* request, guint status, const char* reason, std::string_view body = {},
            const char* type = nullptr) {
  GBytes* bytes = g_bytes_new(body.data(), body.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(body.size()));
  if (type) webkit_uri_scheme_response_set_content_type(response, type);
  webkit_uri_scheme_response_set_status(response, status, reason);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
  g_bytes_unref(bytes);
}

Monitor to_monitor(GdkMonitor* monitor) {
  GdkRectangle r{};
  gdk_monitor_get_workarea(monitor, &r);
  const int s = gdk_monitor_get_scale_factor(monitor);
  return Monitor{{r.x * s, r.y * s, static_cast<std::uint32_t>(r.width * s), static_cast<std::uint32_t>(r.height * s)},
                 static_cast<double>(s)};
}

}  // namespace

GtkShellWindow::GtkShellWindow(GtkApp& app, WindowConfig config, WebKitWebContext* context)
    : app_(app), config_(std::move(config)), context_(context) {}

GtkShellWindow::~GtkShellWindow() {
  // Quietly: the application is going.
  GtkWidget* w = window_;
  forget_widgets();
  if (w) gtk_widget_destroy(w);
}

bool GtkShellWindow::create() {
  content_ = webkit_user_content_manager_new();
  WebKitUserScript* script = webkit_user_script_new(kBridgeScript, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, script);
  webkit_user_script_unref(script);

  // All pages share one web process (related views) and paint without GL
  // compositing (the shared settings).
  if (WebKitWebView* related = app_.related_view()) {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related, "settings",
                                         app_.web_settings(), "user-content-manager", content_, nullptr));
  } else {
    view_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context_, "settings",
                                         app_.web_settings(), "user-content-manager", content_, nullptr));
  }
  g_signal_connect(view_, "decide-policy", G_CALLBACK(&GtkShellWindow::on_decide_policy), this);
  g_signal_connect(view_, "button-press-event", G_CALLBACK(&GtkShellWindow::on_button_press), this);
  g_signal_connect(view_, "context-menu", G_CALLBACK(&GtkShellWindow::on_context_menu), this);
  g_signal_connect(view_, "web-process-terminated", G_CALLBACK(&GtkShellWindow::on_web_process_terminated), this);
  g_signal_connect(view_, "load-changed", G_CALLBACK(&GtkShellWindow::on_load_changed), this);
  g_signal_connect(view_, "load-failed", G_CALLBACK(&GtkShellWindow::on_load_failed), this);

  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  GtkWindow* w = GTK_WINDOW(window_);
  gtk_window_set_title(w, config_.title.c_str());
  gtk_window_set_default_size(w, static_cast<int>(std::lround(config_.inner_size.width)),
                              static_cast<int>(std::lround(config_.inner_size.height)));
  if (config_.min_inner_size) {
    gtk_widget_set_size_request(GTK_WIDGET(view_), static_cast<int>(std::lround(config_.min_inner_size->width)),
                                static_cast<int>(std::lround(config_.min_inner_size->height)));
  }
  if (!config_.resizable) {
    fix_size(static_cast<int>(std::lround(config_.inner_size.width)),
             static_cast<int>(std::lround(config_.inner_size.height)));
  }
  if (config_.centered) gtk_window_set_position(w, GTK_WIN_POS_CENTER);
  gtk_window_set_decorated(w, config_.decorations);
  gtk_window_set_keep_above(w, config_.always_on_top);
  gtk_window_set_skip_taskbar_hint(w, !config_.in_switcher);
  gtk_window_set_skip_pager_hint(w, !config_.in_switcher);
  gtk_window_set_focus_on_map(w, config_.focused);
  if (config_.transparent) shape_ = PageShape::attach(window_, view_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(view_));
  g_signal_connect(window_, "delete-event", G_CALLBACK(&GtkShellWindow::on_delete), this);
  g_signal_connect(window_, "destroy", G_CALLBACK(&GtkShellWindow::on_destroy), this);
  gtk_widget_show(GTK_WIDGET(view_));
  if (config_.visible) gtk_widget_show(window_);
  return true;
}

void GtkShellWindow::load_page() {
  if (!view_) return;
  webkit_web_view_load_uri(view_, page_url(config_.page).c_str());
}

void GtkShellWindow::deliver(std::string message) {
  if (!view_ || events_waiting_ >= kOutboxEvents) return;
  outbox_.push_back({false, std::move(message)});
  ++events_waiting_;
  if (waiting_) hand_over();
}

bool GtkShellWindow::adopt(std::string_view document) {
  if (document == document_) return true;
  if (std::find(replaced_.begin(), replaced_.end(), document) != replaced_.end()) return false;
  if (!document_.empty()) {
    replaced_.push_back(std::move(document_));
    if (replaced_.size() > kReplacedDocuments) replaced_.pop_front();
  }
  document_ = std::string(document);
  // What the old document was owed goes with it; events are for any page.
  std::erase_if(outbox_, [](const Outgoing& o) { return o.reply; });
  open_calls_ = 0;
  if (waiting_) {
    finish(waiting_, 410, "Gone");
    g_object_unref(waiting_);
    waiting_ = nullptr;
  }
  return true;
}

void GtkShellWindow::collect(WebKitURISchemeRequest* request) {
  // One collector: only the bridge knows its document's name, and it asks
  // again only once its last request has ended, even when the page ended it
  // unanswered (a navigation refused by the policy stops its loads). The
  // newer request takes the older's place; the older gets nothing.
  if (waiting_) {
    finish(waiting_, 409, "Replaced by a newer request");
    g_object_unref(waiting_);
    waiting_ = nullptr;
  }
  // The page asks again only once it has handled what it was handed, so a
  // see-through window's shape now follows what that changed.
  if (delivered_ && shape_) shape_->changed();
  delivered_ = false;
  waiting_ = WEBKIT_URI_SCHEME_REQUEST(g_object_ref(request));
  if (!outbox_.empty()) hand_over();
}

void GtkShellWindow::post(WebKitURISchemeRequest* request, std::string_view text) {
  auto message = json::parse(text);
  auto kind = message ? json::text_member(*message, "kind") : std::nullopt;
  if (kind == "drag") {
    finish(request, 204, "No Content");
    (void)start_dragging();
    return;
  }
  if (kind == "viewport") {
    finish(request, 204, "No Content");
    if (const json::Value* width = json::member(*message, "width"); width && width->is_number()) {
      keep_unzoomed(width->get<double>());
    }
    return;
  }
  // A call that cannot be read fails here, where the page waits for it.
  if (kind != "invoke" || !json::uint_member(*message, "id") || !json::text_member(*message, "command")) {
    return finish(request, 400, "Not a call the program can read");
  }
  if (open_calls_ >= kOpenCalls) return finish(request, 503, "Too many calls waiting");
  ++open_calls_;
  // Answered before the call is handled, which may close the window and
  // its view.
  finish(request, 204, "No Content");
  invoke(*message);
}

void GtkShellWindow::invoke(const json::Value& message) {
  const std::uint64_t id = *json::uint_member(message, "id");
  const std::string command(*json::text_member(message, "command"));
  const json::Value* args = json::member(message, "args");
  // Answers travel back through the main queue, to this window if it still
  // shows the document that asked.
  std::weak_ptr<GtkShellWindow> target = weak_from_this();
  std::weak_ptr<MainQueue> queue = app_.queue();
  Call::Answer answer = [target, queue, id, document = document_](bool ok, std::string json_text) {
    auto q = queue.lock();
    if (!q) return;
    (void)q->post([target, id, document, ok, text = std::move(json_text)] {
      if (auto w = target.lock()) w->reply(document, id, ok, text);
    });
  };
  Call call(config_.label, command, args ? *args : json::Value::object(), std::move(answer));
  app_.page_call(*this, call);
}

void GtkShellWindow::reply(const std::string& document, std::uint64_t id, bool ok, const std::string& text) {
  if (!view_ || document != document_) return;
  // An answer that is not JSON fails the call rather than the page's whole
  // batch.
  const bool valid = json::parse(text).has_value();
  outbox_.push_back({true, "{\"kind\":\"reply\",\"id\":" + std::to_string(id) + ",\"ok\":" +
                               (ok && valid ? "true" : "false") +
                               ",\"value\":" + (valid ? text : "\"not a JSON answer\"") + "}"});
  if (waiting_) hand_over();
}

void GtkShellWindow::hand_over() {
  std::string batch = "[";
  for (const Outgoing& o : outbox_) {
    if (batch.size() > 1) batch += ',';
    batch += o.text;
    if (o.reply) --open_calls_;
  }
  batch += ']';
  finish(waiting_, 200, "OK", batch, "application/json");
  g_object_unref(waiting_);
  waiting_ = nullptr;
  outbox_.clear();
  events_waiting_ = 0;
  delivered_ = true;
}

void GtkShellWindow::restore() {
  // Its old document's requests went with the process.
  if (waiting_) g_object_unref(waiting_);
  waiting_ = nullptr;
  // Dying again before the page came back: it cannot be shown now.
  if (restoring_) return lost();
  restoring_ = true;
  arm(&GtkShellWindow::on_restore_late);
  load_page();
}

void GtkShellWindow::arm(GSourceFunc then) {
  if (restore_timer_) g_source_remove(restore_timer_);
  const auto bound = std::chrono::duration_cast<std::chrono::milliseconds>(timing::scaled(kRestoreBound));
  restore_timer_ = g_timeout_add(static_cast<guint>(bound.count()), then, this);
}

void GtkShellWindow::restored() {
  restoring_ = false;
  if (restore_timer_) g_source_remove(restore_timer_);
  restore_timer_ = 0;
}

void GtkShellWindow::lost() {
  restored();
  // Tried again later, at most once per bound: the window is not left
  // blank for good, nor reloaded in a loop with a failing web process.
  arm(&GtkShellWindow::on_retry);
  app_.page_lost(*this);
}

void GtkShellWindow::forget_widgets() {
  if (restore_timer_) g_source_remove(restore_timer_);
  restore_timer_ = 0;
  restoring_ = false;
  if (shape_) shape_->detach();
  shape_.reset();
  // The view's requests end with it.
  if (waiting_) g_object_unref(waiting_);
  waiting_ = nullptr;
  outbox_.clear();
  events_waiting_ = 0;
  if (view_) g_signal_handlers_disconnect_by_data(view_, this);
  if (window_) g_signal_handlers_disconnect_by_data(window_, this);
  if (content_) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
  view_ = nullptr;
  window_ = nullptr;
  content_ = nullptr;
}

void GtkShellWindow::destroy() {
  // on_destroy lets go of the widgets and tells the application.
  if (window_) gtk_widget_destroy(window_);
}

gboolean GtkShellWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  return me->app_.close_requested(*me) ? FALSE : TRUE;
}

void GtkShellWindow::on_destroy(GtkWidget*, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  me->forget_widgets();
  me->app_.destroyed(me->config_.label);
}

gboolean GtkShellWindow::on_button_press(GtkWidget*, GdkEventButton* event, gpointer self) {
  static_cast<GtkShellWindow*>(self)->last_press_time_ = event->time;
  return FALSE;
}

gboolean GtkShellWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                          WebKitPolicyDecisionType type, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) {
    // A window shows its own page and nothing else: no other origin, no
    // other file of the program's as a document, no error page.
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    if (!uri || !me->shows_its_page(uri)) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
  }
  return FALSE;
}

bool GtkShellWindow::shows_its_page(std::string_view uri) const {
  return uri.substr(0, uri.find_first_of("?#")) == page_url(config_.page);
}

gboolean GtkShellWindow::on_context_menu(WebKitWebView*, WebKitContextMenu*, GdkEvent*, WebKitHitTestResult*,
                                         gpointer) {
  // A local interface has no browser menu (Back, Reload, Save Image As).
  return TRUE;
}

void GtkShellWindow::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self) {
  static_cast<GtkShellWindow*>(self)->restore();
}

void GtkShellWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  if (event == WEBKIT_LOAD_FINISHED && me->restoring_) me->restored();
}

gboolean GtkShellWindow::on_load_failed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  // A load cut short by the next one is no failure of the page.
  if (me->restoring_ && !g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) me->lost();
  // No error page: it would have no policy, and the bridge.
  return TRUE;
}

gboolean GtkShellWindow::on_restore_late(gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  me->restore_timer_ = 0;
  me->lost();
  return G_SOURCE_REMOVE;
}

gboolean GtkShellWindow::on_retry(gpointer self) {
  auto* me = static_cast<GtkShellWindow*>(self);
  me->restore_timer_ = 0;
  me->restore();
  return G_SOURCE_REMOVE;
}

void GtkShellWindow::keep_unzoomed(double page_width) {
  // WebKit zooms some views by its own reckoning of the screen's density (a
  // view related to another one, on a scaled screen, by 1 / scale): the page
  // would then lay out more pixels than the window has, drawn small. The
  // windows are sized for their pages at one page pixel per logical pixel,
  // so the zoom is set back to that from what the page reports.
  if (!view_ || !(page_width > 0)) return;
  const int width = gtk_widget_get_allocated_width(GTK_WIDGET(view_));
  if (width <= 1) return;
  const double zoom = width / page_width;  // window pixels per page pixel
  if (std::abs(zoom - 1) <= kZoomSlack) return;
  webkit_web_view_set_zoom_level(view_, webkit_web_view_get_zoom_level(view_) / zoom);
  if (shape_) shape_->changed();
}

int GtkShellWindow::scale() const { return window_ ? gtk_widget_get_scale_factor(window_) : 1; }

bool GtkShellWindow::close() {
  if (!window_) return false;
  if (app_.close_requested(*this)) destroy();
  return true;
}

bool GtkShellWindow::minimize() {
  if (!window_) return false;
  gtk_window_iconify(GTK_WINDOW(window_));
  return true;
}

bool GtkShellWindow::unminimize() {
  if (!window_) return false;
  gtk_window_deiconify(GTK_WINDOW(window_));
  return true;
}

bool GtkShellWindow::show() {
  if (!window_) return false;
  gtk_widget_show(window_);
  return true;
}

bool GtkShellWindow::set_focus() {
  if (!window_) return false;
  gtk_window_present(GTK_WINDOW(window_));
  return true;
}

std::optional<bool> GtkShellWindow::is_minimized() {
  if (!window_) return std::nullopt;
  GdkWindow* g = gtk_widget_get_window(window_);
  if (!g) return false;
  return (gdk_window_get_state(g) & GDK_WINDOW_STATE_ICONIFIED) != 0;
}

std::optional<Monitor> GtkShellWindow::current_monitor() {
  if (!window_) return std::nullopt;
  GdkWindow* g = gtk_widget_get_window(window_);
  if (!g) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_window(gtk_widget_get_display(window_), g);
  if (!m) return std::nullopt;
  return to_monitor(m);
}

std::optional<Monitor> GtkShellWindow::primary_monitor() {
  if (!window_) return std::nullopt;
  GdkMonitor* m = gdk_display_get_primary_monitor(gtk_widget_get_display(window_));
  if (!m) return std::nullopt;
  return to_monitor(m);
}

std::optional<Position> GtkShellWindow::outer_position() {
  if (!window_) return std::nullopt;
  const int s = scale();
  if (GdkWindow* g = gtk_widget_get_window(window_)) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(g, &r);
    return Position{r.x * s, r.y * s};
  }
  int x = 0, y = 0;
  gtk_window_get_position(GTK_WINDOW(window_), &x, &y);
  return Position{x * s, y * s};
}

std::optional<Size> GtkShellWindow::outer_size() {
  if (!window_) return std::nullopt;
  const int s = scale();
  if (GdkWindow* g = gtk_widget_get_window(window_)) {
    GdkRectangle r{};
    gdk_window_get_frame_extents(g, &r);
    return Size{static_cast<std::uint32_t>(r.width * s), static_cast<std::uint32_t>(r.height * s)};
  }
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return Size{static_cast<std::uint32_t>(w * s), static_cast<std::uint32_t>(h * s)};
}

std::optional<LogicalSize> GtkShellWindow::inner_size() {
  if (!window_) return std::nullopt;
  int w = 0, h = 0;
  gtk_window_get_size(GTK_WINDOW(window_), &w, &h);
  return LogicalSize{static_cast<double>(w), static_cast<double>(h)};
}

bool GtkShellWindow::set_inner_size(LogicalSize size) {
  if (!window_ || !(size.width >= 1) || !(size.height >= 1)) return false;
  const int w = static_cast<int>(std::lround(size.width));
  const int h = static_cast<int>(std::lround(size.height));
  if (!config_.resizable) fix_size(w, h);
  gtk_window_resize(GTK_WINDOW(window_), w, h);
  return true;
}

void GtkShellWindow::fix_size(int width, int height) {
  // Not through gtk_window_set_resizable(FALSE): GTK then holds the window
  // at its first default size whatever is asked later. Equal minimum and
  // maximum hints keep the user from resizing and let the program do it.
  GdkGeometry fixed{};
  fixed.min_width = fixed.max_width = width;
  fixed.min_height = fixed.max_height = height;
  gtk_window_set_geometry_hints(GTK_WINDOW(window_), nullptr, &fixed,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

bool GtkShellWindow::set_position(Position position) {
  if (!window_) return false;
  const int s = scale();
  gtk_window_move(GTK_WINDOW(window_), position.x / s, position.y / s);
  return true;
}

bool GtkShellWindow::set_title(const std::string& title) {
  if (!window_) return false;
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
  return true;
}

bool GtkShellWindow::start_dragging() {
  if (!window_) return false;
  GdkDisplay* display = gtk_widget_get_display(window_);
  GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
  if (!pointer) return false;
  GdkScreen* screen = nullptr;
  int x = 0, y = 0;
  gdk_device_get_position(pointer, &screen, &x, &y);
  GdkModifierType mask{};
  gdk_window_get_device_position(gdk_screen_get_root_window(screen ? screen : gdk_screen_get_default()), pointer,
                                 nullptr, nullptr, &mask);
  // The button that is down now drives the drag; none down: no drag.
  static constexpr GdkModifierType kButtons[] = {GDK_BUTTON1_MASK, GDK_BUTTON2_MASK, GDK_BUTTON3_MASK,
                                                 GDK_BUTTON4_MASK, GDK_BUTTON5_MASK};
  for (int i = 0; i < 5; ++i) {
    if (mask & kButtons[i]) {
      release_in_page(pointer, static_cast<guint>(i + 1), mask);
      gtk_window_begin_move_drag(GTK_WINDOW(window_), i + 1, x, y, last_press_time_);
      return true;
    }
  }
  return false;
}

void GtkShellWindow::release_in_page(GdkDevice* pointer, guint button, GdkModifierType state) {
  // The window manager takes the pointer, and the release that ends the
  // move never reaches the page, which would take the next real press for
  // the same one still held: the page is told of the release now.
  GdkWindow* target = gtk_widget_get_window(GTK_WIDGET(view_));
  if (!target) return;
  double x = 0, y = 0;
  gdk_window_get_device_position_double(target, pointer, &x, &y, nullptr);
  int origin_x = 0, origin_y = 0;
  gdk_window_get_origin(target, &origin_x, &origin_y);
  GdkEvent* release = gdk_event_new(GDK_BUTTON_RELEASE);
  release->button.window = GDK_WINDOW(g_object_ref(target));
  release->button.send_event = TRUE;
  release->button.time = last_press_time_;
  release->button.x = x;
  release->button.y = y;
  release->button.x_root = origin_x + x;
  release->button.y_root = origin_y + y;
  release->button.state = state;
  release->button.button = button;
  gdk_event_set_device(release, pointer);
  gtk_widget_event(GTK_WIDGET(view_), release);
  gdk_event_free(release);
}

}  // namespace zov_desktop::platform::shell::gtk
