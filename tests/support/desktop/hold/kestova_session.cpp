// kestova-session: brings the test build's agent into a support session on
// a private desktop, exactly as the whole-session test does, and holds it
// there for measurements.
//
//   kestova-session [--seconds N] [--no-viewer] [--agent PATH] [--screen WxH]
//                   [--capture JSON] [--nested WxH[,WxH...]] [--resizeable]
//
// --agent runs another build's kestova-support (a release build, say) in
// place of the test build's; it must talk to the same device API origin.
// --screen sizes the private screen (1280x720), --capture is the "capture"
// of the relay's session.start (10 frames a second, long side 1280).
// --nested makes the desktop a Xephyr inside that screen, with these
// screens (several joined by Xinerama); --resizeable lets RandR resize it.
//
// Once the session runs it prints, one per line:
//   display :N      the private X display (xdotool and friends can use it)
//   agent <pid>     the agent's process
//   home <folder>   its HOME, with agent.log
//   session         the session is accepted and the viewer (unless
//                   --no-viewer) shows the desktop
// and keeps it until N seconds have passed or SIGINT or SIGTERM arrives
// (or the agent ends by itself); then it stops the agent with SIGTERM and prints
// "ended <exit status>". Exit code 0 when the agent ended with code 0.

#include <poll.h>
#include <signal.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "support/desktop/agent_session.h"
#include "support/desktop/private_network.h"

namespace desktop = zov_desktop::test::desktop;

namespace {

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

}  // namespace

int main(int argc, char** argv) {
  long seconds = -1;
  bool viewer = true;
  std::string agent = ZOV_AGENT_PATH;
  std::string capture;
  int width = 0;
  int height = 0;
  std::vector<std::pair<int, int>> nested;
  std::vector<std::string> nested_args;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::strtol(argv[++i], nullptr, 10);
    } else if (a == "--no-viewer") {
      viewer = false;
    } else if (a == "--agent" && i + 1 < argc) {
      agent = argv[++i];
    } else if (a == "--capture" && i + 1 < argc) {
      capture = argv[++i];
    } else if (a == "--nested" && i + 1 < argc) {
      std::istringstream list(argv[++i]);
      for (std::string item; std::getline(list, item, ',');) {
        int w = 0, h = 0;
        if (std::sscanf(item.c_str(), "%dx%d", &w, &h) == 2 && w > 0 && h > 0) nested.emplace_back(w, h);
      }
    } else if (a == "--resizeable") {
      nested_args.push_back("-resizeable");
    } else if (a == "--screen" && i + 1 < argc && std::sscanf(argv[i + 1], "%dx%d", &width, &height) == 2 &&
               width > 0 && height > 0) {
      ++i;
    } else {
      std::fprintf(stderr, "usage: %s [--seconds N] [--no-viewer] [--agent PATH] [--screen WxH] [--capture JSON] "
                   "[--nested WxH[,WxH...]] [--resizeable]\n",
                   argv[0]);
      return 2;
    }
  }
  try {
    // Before any thread starts.
    const auto network = desktop::isolate_network();
    if (!network.isolated) std::fprintf(stderr, "kestova-session: %s\n", network.note.c_str());
    // A handler, not a blocked mask: the programs started from here would
    // inherit the mask and ignore their own SIGTERM.
    struct sigaction on_stop {};
    on_stop.sa_handler = request_stop;
    sigemptyset(&on_stop.sa_mask);
    sigaction(SIGINT, &on_stop, nullptr);
    sigaction(SIGTERM, &on_stop, nullptr);

    desktop::SessionOptions options;
    options.agent = agent;
    options.viewer = ZOV_VIEWER_PATH;
    options.recorder = ZOV_RECORDER_PATH;
    if (!capture.empty()) options.capture = capture;
    if (width > 0) {
      options.screen_width = width;
      options.screen_height = height;
    }
    options.nested = nested;
    options.nested_args = nested_args;
    desktop::AgentSession s(options);
    s.start_agent();
    s.type_code();
    s.start_session();
    s.start_recorder();
    if (viewer) s.connect_viewer();
    std::printf("display %s\nagent %d\nhome %s\nsession\n", s.desktop().display().c_str(), s.agent().pid(),
                s.home().c_str());
    std::fflush(stdout);

    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds < 0 ? 0 : seconds);
    while (!stop_requested && s.agent().running()) {
      if (seconds >= 0 && std::chrono::steady_clock::now() >= until) break;
      poll(nullptr, 0, 100);
    }
    const int status = s.agent().running() ? s.agent().stop(std::chrono::seconds(10)) : *s.agent().wait_exit({});
    std::printf("ended %s\n", desktop::describe_status(status).c_str());
    std::fflush(stdout);
    return desktop::describe_status(status) == "exit 0" ? 0 : 1;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "kestova-session: %s\n", e.what());
    return 1;
  }
}
