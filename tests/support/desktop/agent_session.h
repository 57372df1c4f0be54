#pragma once
// Brings the real agent into a support session, driven only from outside as
// a customer and a representative would: a private desktop (Xvfb, openbox),
// the device API on the agent's own origin and a WSS relay (both on
// loopback, trusted through SSL_CERT_FILE), HOME and XDG_DATA_HOME in a
// temporary folder. The steps run in order; each throws std::runtime_error
// with a one-line text when what it waits for does not come. Used by the
// whole-session test and by the `kestova-session` program, which holds a
// session open for measurements.
//
// isolate_network() must have run first, while the process had one thread.

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/desktop/desktop.h"
#include "support/desktop/process.h"
#include "support/https/server.h"
#include "support/relay/relay.h"
#include "support/tls/pki.h"

namespace zov_desktop::test::desktop {

struct SessionOptions {
  std::string code = "123-456-789";  // typed as is; the page formats it
  std::string staff_name = "Dana Levi";
  std::string admin_name = "Avi Probe";
  std::string session_uid = "3f2b8c1e-4d5a-4b6c-9e7f-0a1b2c3d4e5f";
  // Permissions of the session confirmation.
  bool clipboard = true;
  bool file_transfer = true;
  bool file_manage = true;
  unsigned file_max_mb = 64;
  // "capture" of session.start: the whole 1280x720 screen at 10 frames a second.
  std::string capture = R"({"color":"full","jpeg_quality":6,"max_fps":10,"max_long_side":1280})";
  // The private screen's size.
  int screen_width = 1280;
  int screen_height = 720;
  // The screens of a nested Xephyr that is then the desktop (Desktop::Options).
  std::vector<std::pair<int, int>> nested;
  std::vector<std::string> nested_args;
  // Programs of the test build.
  std::string agent;
  std::string viewer;
  std::string recorder;
  // The viewer's encodings, as libvncclient names them ("raw" for pixels as
  // they are).
  std::string viewer_encodings = "tight raw";
  // Standard error of the agent also goes to this process's, not only to its log.
  bool echo_agent_log = false;
};

// Titles the agent gives its windows.
inline constexpr const char* kMainTitle = "Kestova Support v0.1.4";
inline constexpr const char* kBannerTitle = "Kestova Support";

// Colours of the pages (style.css) that tell their parts apart on screen.
inline constexpr Rgb kGreen{0x29, 0x80, 0x41};     // primary buttons
inline constexpr Rgb kDanger{0xd3, 0x2f, 0x2f};    // the Stop buttons
inline constexpr Rgb kMintBg{0xea, 0xf6, 0xee};    // the banner's hide button
inline constexpr Rgb kMint{0x34, 0xaa, 0x54};      // the banner's live dot
// The recorder's quadrants (its window is as wide as the screen and 20
// pixels less high): top left, top right, bottom left, bottom right.
inline constexpr Rgb kQuadrants[4] = {{0xc8, 0x1e, 0x1e}, {0x1e, 0x9e, 0x3c}, {0x28, 0x46, 0xc8}, {0xe6, 0xc8, 0x28}};

class AgentSession {
 public:
  explicit AgentSession(SessionOptions options);
  ~AgentSession();
  AgentSession(const AgentSession&) = delete;
  AgentSession& operator=(const AgentSession&) = delete;

  // 1. Starts the agent and waits until its main page is drawn.
  void start_agent();
  // 2. Types the code into the main page and presses Enter; waits for the
  // redeem request and the relay's first connection with its "hello".
  void type_code();
  // 3. The relay starts the session; waits for the confirmation request,
  // "session.accept" and the banner window.
  void start_session();
  // 4. Maps the recorder (a window of known content) and waits until it has
  // the keyboard focus.
  void start_recorder();
  // 5. Connects the viewer through the relay's TCP bridge and waits until
  // its framebuffer shows the recorder's quadrants.
  void connect_viewer();
  // All of the above, in order.
  void bring_into_session();
  // Clicks the Stop button of the banner's bar, once it shows.
  void press_stop();

  // Sends one text message from the relay.
  void relay_send(const std::string& json_text);
  // Texts the relay has received so far.
  std::vector<std::string> relay_texts() const;
  // Waits for a text received from the `from`-th text on whose JSON "t" is
  // `kind` and that contains `needle`; its index among the texts.
  std::optional<std::size_t> wait_relay_text(const std::string& kind, const std::string& needle = {},
                                             std::chrono::milliseconds timeout = std::chrono::seconds(30),
                                             std::size_t from = 0) const;

  // A viewer command; for "pixel" and "updates", its answer line.
  void viewer_send(const std::string& line);
  std::string viewer_ask(const std::string& line, const std::string& answer_prefix);
  std::optional<Rgb> viewer_pixel(int x, int y);
  // The viewer's whole framebuffer (its area at 0, 0, its size).
  Picture viewer_picture();

  // The banner window, and its client area; none when absent.
  std::optional<XWindow> banner() const;
  std::optional<Rect> banner_geometry() const;

  Desktop& desktop() { return *desktop_; }
  https::Server& api() { return *api_; }
  relay::Relay& relay() { return *relay_; }
  std::optional<relay::Peer>& peer() { return peer_; }
  // The relay's TCP bridge for a viewer, once the session has started.
  std::optional<std::uint16_t> bridge_port() const { return bridge_port_; }
  Process& agent() { return *agent_; }
  Process* viewer() { return viewer_.get(); }
  Process* recorder() { return recorder_.get(); }
  const std::string& home() const { return home_->path(); }
  const SessionOptions& options() const { return options_; }
  // The agent's log so far (its standard error).
  std::string agent_log() const;
  XWindow main_window() const { return main_window_; }

 private:
  SessionOptions options_;
  std::unique_ptr<tls::TempDir> home_;
  tls::Ca ca_;
  std::unique_ptr<tls::TrustCa> trust_;
  std::unique_ptr<https::Server> api_;
  std::unique_ptr<relay::Relay> relay_;
  std::unique_ptr<Desktop> desktop_;
  std::unique_ptr<Process> agent_;
  std::unique_ptr<Process> recorder_;
  std::unique_ptr<Process> viewer_;
  std::optional<relay::Peer> peer_;
  std::optional<std::uint16_t> bridge_port_;
  XWindow main_window_ = 0;
};

// The "t" of a JSON text, empty when it has none.
std::string kind_of(const std::string& json_text);

}  // namespace zov_desktop::test::desktop
