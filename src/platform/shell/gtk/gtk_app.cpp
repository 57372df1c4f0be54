#include "platform/shell/gtk/gtk_app.h"

#include <glib-unix.h>
#include <libsoup/soup.h>

#include <csignal>
#include <cstring>
#include <optional>
#include <string_view>

#include "json/json.h"
#include "platform/shell/gtk/bridge_script.h"

namespace zov_desktop::platform::shell::gtk {
namespace {

constexpr char kScheme[] = "zov";
constexpr std::string_view kPrefix = "zov://app/";
// Where the pages' bridge posts its messages, and where it collects the
// program's; no asset's path starts with a dot.
constexpr std::string_view kBridgePath = ".bridge";
constexpr std::string_view kInboxPath = ".bridge-inbox";
// A document names itself with 32 hexadecimal digits.
constexpr std::size_t kDocumentDigits = 32;

void refuse(WebKitURISchemeRequest* request, GIOErrorEnum code, const char* why) {
  GError* err = g_error_new_literal(G_IO_ERROR, code, why);
  webkit_uri_scheme_request_finish_error(request, err);
  g_error_free(err);
}

bool is_document(const char* id) {
  if (!id || std::strlen(id) != kDocumentDigits) return false;
  for (const char* c = id; *c; ++c) {
    if (!g_ascii_isxdigit(*c)) return false;
  }
  return true;
}

}  // namespace

std::string page_url(const std::string& page) { return std::string(kPrefix) + page; }

Built build(Config config, Handlers handlers) {
  auto app = std::make_unique<GtkApp>(std::move(config), std::move(handlers));
  Built built;
  if (!app->init(built.error)) return built;
  built.application = std::move(app);
  return built;
}

GtkApp::GtkApp(Config config, Handlers handlers) : config_(std::move(config)), handlers_(std::move(handlers)) {}

GtkApp::~GtkApp() {
  queue_->close();
  // The state may hold windows or post work: it goes while both still exist.
  clear_state();
  quitting_ = true;
  windows_.clear();
  if (context_) g_object_unref(context_);
  if (settings_) g_object_unref(settings_);
}

bool GtkApp::init(std::string& error) {
  if (!gtk_init_check(nullptr, nullptr)) {
    error = "cannot open the display";
    return false;
  }
  g_set_prgname(config_.identifier.c_str());
  g_set_application_name(config_.product_name.c_str());
  context_ = webkit_web_context_new();
  if (!context_) {
    error = "cannot make the web context";
    return false;
  }
  webkit_web_context_register_uri_scheme(context_, kScheme, &GtkApp::serve, this, nullptr);
  WebKitSecurityManager* security = webkit_web_context_get_security_manager(context_);
  webkit_security_manager_register_uri_scheme_as_secure(security, kScheme);
  // Without a GPU, GL compositing runs in software and redraws the whole
  // page at the display's rate while anything animates; painting without
  // it redraws only what changed (a pulsing dot repaints only itself).
  settings_ = webkit_settings_new();
  webkit_settings_set_hardware_acceleration_policy(settings_, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  // What the pages do not use stays off: GL contexts, sound, camera and
  // microphone, and a page taking the whole screen over the banner.
  webkit_settings_set_enable_webgl(settings_, FALSE);
  webkit_settings_set_enable_webaudio(settings_, FALSE);
  webkit_settings_set_enable_media_stream(settings_, FALSE);
  webkit_settings_set_enable_fullscreen(settings_, FALSE);
  return true;
}

WebKitWebView* GtkApp::related_view() const {
  for (const auto& [label, window] : windows_) {
    if (window->alive() && window->view()) return window->view();
  }
  return nullptr;
}

void GtkApp::serve(WebKitURISchemeRequest* request, gpointer self) {
  auto* me = static_cast<GtkApp*>(self);
  const char* uri = webkit_uri_scheme_request_get_uri(request);
  std::string_view rest = uri ? std::string_view(uri) : std::string_view();
  const Asset* found = nullptr;
  if (rest.substr(0, kPrefix.size()) == kPrefix) {
    rest.remove_prefix(kPrefix.size());
    rest = rest.substr(0, rest.find_first_of("?#"));
    if (rest == kBridgePath || rest == kInboxPath) return me->bridge(request, rest == kInboxPath);
    for (const Asset& a : me->config_.assets) {
      if (a.path == rest) found = &a;
    }
  }
  if (!found) return refuse(request, G_IO_ERROR_NOT_FOUND, "not found");
  GInputStream* stream = g_memory_input_stream_new_from_data(found->data, static_cast<gssize>(found->size), nullptr);
  WebKitURISchemeResponse* response = webkit_uri_scheme_response_new(stream, static_cast<gint64>(found->size));
  webkit_uri_scheme_response_set_content_type(response, found->mime_type.c_str());
  webkit_uri_scheme_response_set_status(response, 200, "OK");
  SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
  soup_message_headers_append(headers, "Content-Security-Policy", me->config_.content_security_policy.c_str());
  soup_message_headers_append(headers, "Content-Type", found->mime_type.c_str());
  webkit_uri_scheme_response_set_http_headers(response, headers);
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
  g_object_unref(stream);
}

std::shared_ptr<GtkShellWindow> GtkApp::window_of(WebKitURISchemeRequest* request) const {
  WebKitWebView* from = webkit_uri_scheme_request_get_web_view(request);
  for (const auto& [label, w] : windows_) {
    if (w->alive() && from && w->view() == from) return w;
  }
  return nullptr;
}

void GtkApp::bridge(WebKitURISchemeRequest* request, bool collect) {
  // Only the program's own pages talk to it, through the bridge's own
  // requests: a POST from the window's own page (WebKit names it as the
  // referrer; it sends no origin to this scheme) naming its document in a
  // header, which no form or link can send. Nothing is read from a
  // request's body (WebKit cannot read some bodies back at all).
  std::shared_ptr<GtkShellWindow> window = window_of(request);
  SoupMessageHeaders* headers = webkit_uri_scheme_request_get_http_headers(request);
  const char* referrer = headers ? soup_message_headers_get_one(headers, "Referer") : nullptr;
  const char* document = headers ? soup_message_headers_get_one(headers, kDocumentHeader) : nullptr;
  if (!window || g_strcmp0(webkit_uri_scheme_request_get_http_method(request), "POST") != 0 || !referrer ||
      !window->shows_its_page(referrer) || !is_document(document)) {
    return refuse(request, G_IO_ERROR_NOT_FOUND, "not found");
  }
  if (!window->adopt(document)) return refuse(request, G_IO_ERROR_NOT_FOUND, "the document was replaced");
  if (collect) return window->collect(request);
  const char* message = soup_message_headers_get_one(headers, kMessageHeader);
  const std::size_t length = message ? std::strlen(message) : 0;
  if (length == 0 || length > kLongestMessage) {
    return refuse(request, G_IO_ERROR_INVALID_DATA, "no message, or one too long");
  }
  window->post(request, std::string_view(message, length));
}

int GtkApp::run() {
  for (const WindowConfig& w : config_.windows) {
    auto window = std::make_shared<GtkShellWindow>(*this, w, context_);
    if (window->create()) windows_[w.label] = std::move(window);
  }
  running_ = true;
  g_unix_signal_add(SIGTERM, &GtkApp::on_signal, this);
  g_unix_signal_add(SIGINT, &GtkApp::on_signal, this);
  if (GdkScreen* screen = gdk_screen_get_default()) {
    g_signal_connect(screen, "size-changed", G_CALLBACK(&GtkApp::on_screen_changed), this);
    g_signal_connect(screen, "monitors-changed", G_CALLBACK(&GtkApp::on_screen_changed), this);
  }
  // Setup runs inside the loop, before any page is loaded, so no page call
  // comes first.
  (void)queue_->post([this] {
    if (handlers_.setup) handlers_.setup(*this);
    for (auto& [label, window] : windows_) window->load_page();
    RunEvent ready{RunEvent::Kind::Ready};
    if (handlers_.run_event) handlers_.run_event(*this, ready);
  });
  gtk_main();
  running_ = false;
  if (GdkScreen* screen = gdk_screen_get_default()) g_signal_handlers_disconnect_by_data(screen, this);
  RunEvent done{RunEvent::Kind::Exit, exit_code_};
  if (handlers_.run_event) handlers_.run_event(*this, done);
  return exit_code_;
}

gboolean GtkApp::on_signal(gpointer self) {
  static_cast<GtkApp*>(self)->request_exit(0);
  return G_SOURCE_CONTINUE;
}

void GtkApp::on_screen_changed(GdkScreen*, gpointer self) {
  auto* app = static_cast<GtkApp*>(self);
  // Queued, so that GDK has read the new monitors before anyone asks.
  (void)app->queue_->post([app] {
    if (app->quitting_ || !app->handlers_.run_event) return;
    RunEvent changed{RunEvent::Kind::ScreenChanged};
    app->handlers_.run_event(*app, changed);
  });
}

std::shared_ptr<Window> GtkApp::window(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end() || !it->second->alive()) return nullptr;
  return it->second;
}

std::shared_ptr<Window> GtkApp::create_window(const WindowConfig& config) {
  if (quitting_ || window(config.label)) return nullptr;
  auto w = std::make_shared<GtkShellWindow>(*this, config, context_);
  if (!w->create()) return nullptr;
  windows_[config.label] = w;
  w->load_page();
  return w;
}

bool GtkApp::emit(const std::string& event, const std::string& payload_json) {
  // Only JSON reaches the pages' script.
  if (!json::parse(payload_json)) return false;
  std::string message =
      "{\"kind\":\"event\",\"event\":" + json::write(json::Value(event)) + ",\"payload\":" + payload_json + "}";
  return queue_->post([this, message = std::move(message)] {
    for (auto& [label, window] : windows_) window->deliver(message);
  });
}

bool GtkApp::run_on_main_thread(std::function<void()> work) { return queue_->post(std::move(work)); }

bool GtkApp::exit(int code) {
  return queue_->post([this, code] { request_exit(code); });
}

void GtkApp::cleanup() {}

void GtkApp::request_exit(int code) {
  if (quitting_) return;
  RunEvent event{RunEvent::Kind::ExitRequested, code};
  if (handlers_.run_event) handlers_.run_event(*this, event);
  if (!event.prevented) quit(code);
}

void GtkApp::quit(int code) {
  quitting_ = true;
  exit_code_ = code;
  if (running_) gtk_main_quit();
}

bool GtkApp::close_requested(GtkShellWindow& window) {
  WindowEvent event{WindowEvent::Kind::CloseRequested};
  if (handlers_.window_event) handlers_.window_event(*this, window, event);
  return !event.prevented;
}

void GtkApp::destroyed(const std::string& label) {
  auto it = windows_.find(label);
  if (it == windows_.end()) return;
  std::shared_ptr<GtkShellWindow> gone = std::move(it->second);
  windows_.erase(it);
  WindowEvent event{WindowEvent::Kind::Destroyed};
  if (handlers_.window_event) handlers_.window_event(*this, *gone, event);
  // Released later: this runs inside the window's own signal.
  (void)queue_->post([gone] {});
  // The last window gone ends the program, unless the exit is refused.
  if (windows_.empty() && !quitting_) request_exit(0);
}

void GtkApp::page_call(GtkShellWindow&, Call& call) {
  if (!handlers_.invoke || !handlers_.invoke(*this, call)) call.reject_unknown_command();
}

void GtkApp::page_lost(GtkShellWindow& window) {
  WindowEvent event{WindowEvent::Kind::PageLost};
  if (handlers_.window_event) handlers_.window_event(*this, window, event);
}

}  // namespace zov_desktop::platform::shell::gtk
