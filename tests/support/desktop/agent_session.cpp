/*
 * Takes a real agent process through a remote session on a private desktop, with a local HTTPS
 * device API and a local relay in place of the services it talks to. The constructor starts the
 * servers and the desktop; the agent, the recorder and the viewer are then started by separate
 * steps, in the order bring_into_session gives. Later steps rely on what earlier ones stored: the
 * main window, the relay peer and the bridge port. Steps wait for outside evidence, such as a
 * request, a frame, a window or a pixel colour, and throw with a description when it does not come
 * in time.
 */
#include "support/desktop/agent_session.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <boost/system/system_error.hpp>
#include <nlohmann/json.hpp>

#include "support/desktop/private_network.h"

namespace zov_desktop::test::desktop {
namespace {

using namespace std::chrono_literals;
using nlohmann::json;

constexpr const char* kTicket = "TicketTicketTicketTicketTicketTicketTicket0";  // 43 characters
constexpr const char* kDesktopUid = "0c6f5a2e-9b1d-4e3f-8a7b-6c5d4e3f2a1b";

// Wraps data in the shape of a successful answer, with error set to false. The 404 answer has
// another shape and is built by hand in the responder.
https::Reply envelope(const json& data) {
  https::Reply r = https::Reply::with(200, json{{"error", false}, {"data", data}}.dump());
  r.headers = {{"Content-Type", "application/json"}};
  return r;
}

// Being noreturn, it lets device_api end in a catch block without a return value.
[[noreturn]] void fail(const std::string& what) { throw std::runtime_error(what); }

// Listens on the port of the agent's own origin, so the port is not free to choose and may already
// be taken; that case gets its own hint in the error text.
std::unique_ptr<https::Server> device_api(const tls::Ca& ca) {
  const Origin& origin = agent_origin();
  https::ServerOptions o = https::ServerOptions::issued_by(ca, {origin.host, "localhost", "127.0.0.1"});
  o.address = listen_address(origin);
  o.port = origin.port;
  try {
    return std::make_unique<https::Server>(o);
  } catch (const boost::system::system_error& e) {
    fail("the device API of " + origin.text + " cannot listen on " + o.address + ":" + std::to_string(o.port) +
         ": " + e.code().message() +
         (e.code() == boost::system::errc::address_in_use ? " (another process holds the port)" : ""));
  }
}

}  // namespace

// Parses without exceptions: malformed text yields a value that is not an object, and so an empty
// kind. {"t":"hello"} gives "hello", while {"t":5} gives an empty string.
std::string kind_of(const std::string& json_text) {
  const json v = json::parse(json_text, nullptr, false);
  if (!v.is_object() || !v.contains("t") || !v["t"].is_string()) return {};
  return v["t"].get<std::string>();
}

AgentSession::AgentSession(SessionOptions options)
    : options_(std::move(options)), home_(std::make_unique<tls::TempDir>()),
      trust_(std::make_unique<tls::TrustCa>(ca_)) {
  api_ = device_api(ca_);
  relay::Options relay_options;
  // The relay uses the same CA as the device API, so the one file named in SSL_CERT_FILE covers
  // both of the agent's connections.
  relay_options.ca = &ca_;
  relay_ = std::make_unique<relay::Relay>(relay_options);
  // The relay must be running before the responder is set, because the redeem answer carries this
  // URL to the agent.
  const std::string relay_url = relay_->url("/ws");
  const SessionOptions& o = options_;
  // Captures copies of the URL and the options, so answering a request does not reach into the
  // session object.
  api_->set_responder([relay_url, o](const https::Request& request) {
    if (request.target == "/api/zov/desktop/redeem") {
      return envelope({{"desktop_uid", kDesktopUid},
                       {"ticket", kTicket},
                       {"desktop_token", "desktop-token-of-the-test"},
                       {"repeater_url", relay_url},
                       {"staff_name", o.staff_name}});
    }
    if (request.target == "/api/zov/device/socket-ticket") return envelope({{"ticket", kTicket}});
    if (request.target == "/api/zov/sessions/confirm") {
      return envelope({{"admin_name", o.admin_name},
                       {"permissions",
                        {{"clipboard", o.clipboard},
                         {"file_transfer", o.file_transfer},
                         {"file_manage", o.file_manage},
                         {"file_max_mb", o.file_max_mb}}},
                       {"limits", {{"idle_timeout_sec", 0}, {"max_session_sec", 0}}}});
    }
    https::Reply r =
        https::Reply::with(404, R"({"error":true,"code":"NOT_FOUND","retryable":false})");
    r.headers = {{"Content-Type", "application/json"}};
    return r;
  });
  // The first three folders are the ones start_agent names in the agent's XDG variables.
  for (const char* folder : {"/data", "/config", "/cache", "/Documents", "/Downloads"}) {
    std::filesystem::create_directories(home() + folder);
  }
  desktop_ = std::make_unique<Desktop>(Desktop::Options{options_.screen_width, options_.screen_height, home(),
                                                        options_.nested, options_.nested_args});
}

// Takes things down in the reverse of their dependence: the viewer and recorder first, then the
// agent, then the peer obtained from the relay, then the desktop they were shown on, and the two
// servers last.
AgentSession::~AgentSession() {
  viewer_.reset();
  recorder_.reset();
  agent_.reset();
  peer_.reset();
  desktop_.reset();
  relay_.reset();
  api_.reset();
}

// Gives an empty string when there is no log file, as when echo_agent_log leaves the agent's
// stderr unredirected.
std::string AgentSession::agent_log() const {
  std::ifstream in(home() + "/agent.log");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void AgentSession::start_agent() {
  ProcessOptions p;
  p.argv = {options_.agent};
  // Home, data, configuration and cache all point into the temporary folder, so the run neither
  // reads nor changes the user's own settings.
  p.env = {{"DISPLAY", desktop_->display()},
           {"HOME", home()},
           {"XDG_DATA_HOME", home() + "/data"},
           {"XDG_CONFIG_HOME", home() + "/config"},
           {"XDG_CACHE_HOME", home() + "/cache"},
           {"XDG_RUNTIME_DIR", ""},
           {"WAYLAND_DISPLAY", ""},
           {"GDK_BACKEND", "x11"},
           {"SSL_CERT_FILE", trust_->file()},
           {"ZOV_LOG", "info"},
           {"ZOV_LOG_STYLE", "never"},
           // GTK and WebKit keep their caches until the process ends; every
           // other finding of the sanitizers still ends the agent with code 1.
           {"ASAN_OPTIONS", "detect_leaks=0:abort_on_error=0"}};
  if (!options_.echo_agent_log) p.stderr_file = home() + "/agent.log";
  // Sends both output streams to one place, so agent.log also holds what the agent prints to
  // stdout.
  p.stdout_to_stderr = true;
  agent_ = std::make_unique<Process>(p);

  // The wait also ends when the agent exits, so a crash at startup is reported at once and not
  // after 120 seconds. That is why main_window_ is tested again afterwards.
  if (!wait_until(
          [&] {
            if (auto w = desktop_->window_titled(kMainTitle)) main_window_ = *w;
            return main_window_ != 0 || !agent_->running();
          },
          120s, 100ms) ||
      main_window_ == 0) {
    fail("no main window titled \"" + std::string(kMainTitle) + "\"" +
         (agent_->running() ? "" : " (the agent ended: " + describe_status(*agent_->wait_exit(0ms)) + ")"));
  }
  // The page is drawn once its idle section (with the green Connect button)
  // shows; the code field has the focus from then on.
  const bool drawn = wait_until(
      [&] {
        // The geometry is read anew on every try, since the window may still move or change size
        // while it starts.
        const auto g = desktop_->geometry(main_window_);
        return g && desktop_->grab(*g).find(kGreen, 6, 200).has_value();
      },
      60s, 100ms);
  if (!drawn) fail("the main page was not drawn");
}

// Expects a fresh session: it waits for request number 1 and relay peer 0, and requires the very
// first API request to be the redeem.
void AgentSession::type_code() {
  desktop_->xdotool({"windowactivate", "--sync", std::to_string(main_window_)});
  desktop_->xdotool({"type", "--delay", "30", options_.code});
  desktop_->xdotool({"key", "Return"});
  if (!api_->wait_for_requests(1, 30s)) fail("no redeem request reached the device API");
  const auto request = api_->requests().front();
  if (request.target != "/api/zov/desktop/redeem") fail("the first device API request was " + request.target);
  peer_ = relay_->wait_peer(0, 30s);
  if (!peer_) fail("the agent did not connect to the relay");
  // Looks through the whole list of frames rather than just the newest, so a hello followed by
  // other frames is still found.
  if (!peer_->wait_until([](const std::vector<relay::Frame>& frames) {
        for (const auto& f : frames) {
          if (f.kind == relay::Frame::Kind::Text && kind_of(f.payload) == "hello") return true;
        }
        return false;
      }, 30s)) {
    fail("no hello on the relay link");
  }
}

void AgentSession::start_session() {
  // The bridge exists before the agent greets the viewer, so no byte is lost.
  bridge_port_ = peer_->bridge_tcp();
  if (!bridge_port_) fail("the relay link went before the bridge was made");
  // Counted before session.start goes out, so the wait below needs one further request. If 2 have
  // arrived by now, it waits for the third.
  const std::size_t before = api_->requests().size();
  // The message is joined as plain text: session_uid goes between quotes without escaping, and
  // capture is inserted as it is, so it must itself be valid JSON.
  relay_send(R"({"t":"session.start","session_uid":")" + options_.session_uid + R"(","capture":)" +
             options_.capture + R"(,"relay_caps":["file_ack"]})");
  if (!api_->wait_for_requests(before + 1, 30s)) fail("no session confirmation reached the device API");
  if (!wait_relay_text("session.accept", {}, 30s)) fail("no session.accept");
  if (!wait_until([&] { return banner_geometry().has_value(); }, 30s, 50ms)) fail("no banner window");
}

// Must come before connect_viewer, which compares the viewer's picture with this window's colours.
// Waiting for the focus as well means that keys sent afterwards have the recorder as their target.
void AgentSession::start_recorder() {
  ProcessOptions p;
  p.argv = {options_.recorder};
  p.env = {{"DISPLAY", desktop_->display()}};
  recorder_ = std::make_unique<Process>(p);
  if (!recorder_->wait_line([](const std::string& l) { return l.rfind("ready ", 0) == 0; }, 30s)) {
    fail("the recorder window did not appear");
  }
  if (!recorder_->wait_line([](const std::string& l) { return l == "focus"; }, 30s)) {
    fail("the recorder window did not get the focus");
  }
}

// Needs the bridge port from start_session and the recorder window already on the screen.
void AgentSession::connect_viewer() {
  ProcessOptions p;
  p.argv = {options_.viewer, std::to_string(*bridge_port_), options_.viewer_encodings};
  p.stderr_file = home() + "/viewer.log";
  viewer_ = std::make_unique<Process>(p);
  // The wait accepts "closed" too, so a refused handshake fails at once instead of using up the 60
  // seconds.
  const auto ready = viewer_->wait_line(
      [](const std::string& l) { return l.rfind("ready ", 0) == 0 || l == "closed"; }, 60s);
  if (!ready || viewer_->lines()[*ready] == "closed") fail("the viewer did not get through the RFB handshake");
  // The recorder's four quadrants, where no other window covers them, in a
  // picture that may be scaled down from the screen.
  const int w = desktop_->width(), h = desktop_->height();
  // The screen size stands as the default for any number the ready line does not supply.
  int fb_width = w, fb_height = h;
  std::sscanf(viewer_->lines()[*ready].c_str(), "ready %d %d", &fb_width, &fb_height);
  const int points[4][2] = {{w / 4, h / 4 + 60}, {3 * w / 4, h / 4 + 60}, {w / 4, 3 * h / 4}, {3 * w / 4, 3 * h / 4}};
  if (!wait_until(
          [&] {
            for (int i = 0; i < 4; ++i) {
              // Scales a screen point into the picture. On a 1280x720 screen with a 640x360
              // picture, the first point (320, 240) becomes (160, 120).
              const auto got = viewer_pixel(points[i][0] * fb_width / w, points[i][1] * fb_height / h);
              // One missing or wrong quadrant sends all four back for another try, as the first
              // pictures may predate the recorder window. The tolerance of 12 allows for small
              // colour differences.
              if (!got || !got->near(kQuadrants[i], 12)) return false;
            }
            return true;
          },
          60s, 100ms)) {
    fail("the viewer's picture does not show the recorder's window");
  }
}

// The order is fixed: the code is typed into the main window, the session needs the relay peer
// that follows, and the viewer needs both the bridge and the recorder.
void AgentSession::bring_into_session() {
  start_agent();
  type_code();
  start_session();
  start_recorder();
  connect_viewer();
}

void AgentSession::press_stop() {
  // The pointer away from the banner first: its hover colours are not the button's.
  desktop_->xdotool({"mousemove", "20", std::to_string(desktop_->height() - 20)});
  std::optional<std::pair<int, int>> at;
  const bool shown = wait_until(
      [&] {
        const auto area = banner_geometry();
        if (!area) return false;
        const Picture p = desktop_->grab(*area);
        // The match is relative to the grabbed picture, so the banner's origin is added to get
        // screen coordinates. A banner at (400, 10) with the button's centre at (150, 20) gives a
        // click at (550, 30).
        if (const auto stop = p.find(kDanger, 10, 40)) at = {p.area.x + stop->centre_x(), p.area.y + stop->centre_y()};
        return at.has_value();
      },
      15s, 50ms);
  if (!shown) fail("no Stop button on the banner");
  // Returns once the click is sent; a caller that needs the session to be over has to wait for
  // that itself.
  desktop_->xdotool({"mousemove", std::to_string(at->first), std::to_string(at->second), "click", "1"});
}

void AgentSession::relay_send(const std::string& json_text) { peer_->send_text(json_text); }

// Before the agent has connected to the relay there is no peer, and the list is empty.
std::vector<std::string> AgentSession::relay_texts() const { return peer_ ? peer_->texts() : std::vector<std::string>{}; }

// Positions, both from and the result, count text frames alone: in the sequence binary, text,
// text, the last frame has index 1. An empty needle accepts any message of the right kind, and a
// timeout gives nullopt.
std::optional<std::size_t> AgentSession::wait_relay_text(const std::string& kind, const std::string& needle,
                                                         std::chrono::milliseconds timeout, std::size_t from) const {
  std::optional<std::size_t> found;
  peer_->wait_until(
      [&](const std::vector<relay::Frame>& frames) {
        std::size_t index = 0;
        for (const auto& f : frames) {
          if (f.kind != relay::Frame::Kind::Text) continue;
          if (index >= from && kind_of(f.payload) == kind &&
              (needle.empty() || f.payload.find(needle) != std::string::npos)) {
            found = index;
            return true;
          }
          ++index;
        }
        return false;
      },
      timeout);
  return found;
}

void AgentSession::viewer_send(const std::string& line) {
  if (!viewer_ || !viewer_->write_line(line)) fail("the viewer is gone");
}

std::string AgentSession::viewer_ask(const std::string& line, const std::string& answer_prefix) {
  // Taken before the question is sent, so an older line with the same prefix cannot pass for the
  // answer.
  const std::size_t from = viewer_->lines().size();
  viewer_send(line);
  // A "closed" line is returned like an answer. It has no numbers after it, so viewer_picture
  // fails on it and viewer_pixel gives nullopt.
  const auto at = viewer_->wait_line(
      [&](const std::string& l) { return l.rfind(answer_prefix, 0) == 0 || l == "closed"; }, 10s, from);
  if (!at) fail("the viewer did not answer \"" + line + "\"");
  return viewer_->lines()[*at];
}

// Has the viewer save its picture as a binary PPM file, then reads that back. The size in the
// answer must agree with the file's header, and a negative width in the answer means the save
// failed.
Picture AgentSession::viewer_picture() {
  const std::string path = home() + "/viewer.ppm";
  std::istringstream answer(viewer_ask("save " + path, "saved "));
  std::string word;
  Picture p;
  if (!(answer >> word >> p.area.width >> p.area.height) || p.area.width < 0) fail("the viewer could not save its picture");
  std::ifstream in(path, std::ios::binary);
  std::string magic;
  int w = 0, h = 0, max = 0;
  in >> magic >> w >> h >> max;
  // Skips the single whitespace byte that ends the header; left in, it would shift every colour
  // value by one byte.
  in.get();
  std::vector<unsigned char> bytes(static_cast<std::size_t>(w) * h * 3);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  // The stream also fails here when the file holds fewer than w * h * 3 bytes, for example 691200
  // for 640x360.
  if (!in || w != p.area.width || h != p.area.height) fail("the viewer's picture could not be read back");
  p.pixels.reserve(static_cast<std::size_t>(w) * h);
  for (std::size_t i = 0; i < bytes.size(); i += 3) p.pixels.push_back(Rgb{bytes[i], bytes[i + 1], bytes[i + 2]});
  return p;
}

// Gives nullopt when the answer has no full set of numbers or a negative red value, so callers can
// simply try again.
std::optional<Rgb> AgentSession::viewer_pixel(int x, int y) {
  std::istringstream in(viewer_ask("pixel " + std::to_string(x) + " " + std::to_string(y), "pixel "));
  std::string word;
  int px = 0, py = 0;
  Rgb c;
  if (!(in >> word >> px >> py >> c.r >> c.g >> c.b) || c.r < 0) return std::nullopt;
  return c;
}

// Looks the window up afresh on each call, so the result follows the banner as it appears and
// goes.
std::optional<XWindow> AgentSession::banner() const { return desktop_->window_titled(kBannerTitle); }

std::optional<Rect> AgentSession::banner_geometry() const {
  const auto w = banner();
  if (!w) return std::nullopt;
  return desktop_->geometry(*w);
}

}  // namespace zov_desktop::test::desktop
