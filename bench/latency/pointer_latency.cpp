// Pointer to picture: the time from a viewer's PointerEvent to the moment
// the update that shows what the pointer caused has been received and
// decoded whole, on a private Xvfb of 1920 x 1080 with openbox, while a
// scene changes: 11 % of the screen 30 times a second, or the whole screen
// scrolling 30 times a second. The marker window (marker.h) repaints a
// 64 x 64 square when the pointer moves over it; the viewer (probe.h,
// libvncclient, Tight at quality 6) moves the pointer and waits for the
// square's new colour.
//
// Servers, each measured in the same run on a desktop of its own:
//   agent        the real agent in a support session behind the test relay
//                (kestova-session's steps: typed code, device API,
//                "session.start" at max_fps 30 and max_long_side 1920),
//                the viewer on the relay's TCP bridge;
//   x0vncserver  TigerVNC's scraping server (X0tigervnc, when installed),
//                the viewer connected directly, at its own settings.
// Each reports p50_ms and p90_ms beside its frame_interval_ms.
//
//   pointer_latency [--agent=PATH] [--samples=N] [benchmark flags]
//
// --agent measures another build's kestova-support (a before and after);
// it must talk to the same device API origin. The program puts itself into
// a private network first, as the whole-session test does (root or
// unprivileged user namespaces).

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "../session/scene.h"
#include "marker.h"
#include "probe.h"
#include "support/desktop/agent_session.h"
#include "support/desktop/private_network.h"
#include "support/tls/pki.h"

#include <X11/Xlib.h>

namespace {

using namespace zov_desktop;
namespace desktop = test::desktop;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kSettle = 2s;  // the scene under way before the first move
constexpr auto kFrame = std::chrono::microseconds(1'000'000 / 30);
constexpr int kMaxFps = 30;
constexpr int kPeerFrameRate = 60;  // X0tigervnc's default FrameRate

struct Options {
  std::string agent = ZOV_AGENT_PATH;
  int samples = 120;
};
Options options;

// A desktop served to the viewer on 127.0.0.1:port.
class Served {
 public:
  virtual ~Served() = default;
  virtual const std::string& display() const = 0;
  virtual std::uint16_t port() const = 0;
};

class AgentServed : public Served {
 public:
  AgentServed() : session_(session_options()) {
    session_.start_agent();
    session_.type_code();
    session_.start_session();
  }
  const std::string& display() const override { return session_.desktop().display(); }
  std::uint16_t port() const override { return *session_.bridge_port(); }

 private:
  static desktop::SessionOptions session_options() {
    desktop::SessionOptions o;
    o.agent = options.agent;
    o.screen_width = bench::kSceneWidth;
    o.screen_height = bench::kSceneHeight;
    o.capture = R"({"color":"full","jpeg_quality":6,"max_fps":)" + std::to_string(kMaxFps) +
                R"(,"max_long_side":1920})";
    return o;
  }
  mutable desktop::AgentSession session_;
};

// A loopback port nobody listens on now.
std::uint16_t free_port() {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  if (s < 0 || bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    throw std::runtime_error("no free port");
  }
  close(s);
  return ntohs(a.sin_port);
}

bool listening(std::uint16_t port) {
  const int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  const bool ok = s >= 0 && connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  if (s >= 0) close(s);
  return ok;
}

class PeerServed : public Served {
 public:
  PeerServed() : desktop_(desktop::Desktop::Options{bench::kSceneWidth, bench::kSceneHeight, home_.path(), {}, {}}),
                 port_(free_port()) {
    desktop::ProcessOptions p;
    p.argv = {"X0tigervnc", "-display", desktop_.display(), "-rfbport", std::to_string(port_),
              "-SecurityTypes", "None", "-localhost=1"};
    p.stderr_file = home_.path() + "/x0vncserver.log";
    p.stdout_to_stderr = true;
    server_ = std::make_unique<desktop::Process>(p);
    if (!desktop::wait_until([&] { return listening(port_) || !server_->running(); }, 20s) || !server_->running()) {
      throw std::runtime_error("X0tigervnc did not start");
    }
  }
  const std::string& display() const override { return desktop_.display(); }
  std::uint16_t port() const override { return port_; }

 private:
  test::tls::TempDir home_;
  desktop::Desktop desktop_;
  std::uint16_t port_;
  std::unique_ptr<desktop::Process> server_;
};

// Paints the scene at 30 frames a second on its own thread and X
// connection; its windows exist once the constructor returns.
class Painter {
 public:
  Painter(const std::string& display, const bench::Scene& scene)
      : display_(XOpenDisplay(display.c_str())), scene_(scene) {
    if (!display_) throw std::runtime_error("the painter cannot open " + display);
    painter_ = std::make_unique<bench::ScenePainter>(display_, scene_);
    thread_ = std::thread([this] {
      auto next = Clock::now();
      for (std::size_t n = 0; !stopping_; ++n) {
        painter_->paint(n);
        next += kFrame;
        std::this_thread::sleep_until(next);
      }
    });
  }
  ~Painter() {
    stopping_ = true;
    thread_.join();
    painter_.reset();
    XCloseDisplay(display_);
  }

 private:
  ::Display* display_;
  bench::Scene scene_;
  std::unique_ptr<bench::ScenePainter> painter_;
  std::atomic<bool> stopping_{false};
  std::thread thread_;
};

enum class Server { Agent, Peer };

void BM_PointerLatency(benchmark::State& state, bench::Scene (*make)(), Server server) {
  const bench::Scene scene = make();
  for (auto _ : state) {
    std::unique_ptr<Served> served;
    if (server == Server::Agent) {
      served = std::make_unique<AgentServed>();
    } else {
      served = std::make_unique<PeerServed>();
    }
    bench::Latencies result;
    {
      Painter painter(served->display(), scene);
      bench::Marker marker(served->display());  // mapped last: above the scene
      std::this_thread::sleep_for(kSettle);
      result = bench::measure_pointer_latency(served->port(), options.samples);
    }
    state.SetIterationTime(result.seconds);
    state.counters["p50_ms"] = result.percentile(50);
    state.counters["p90_ms"] = result.percentile(90);
    state.counters["frame_interval_ms"] = 1000.0 / (server == Server::Agent ? kMaxFps : kPeerFrameRate);
    state.counters["samples"] = double(result.ms.size());
    state.counters["lost"] = result.lost;
    state.counters["updates_per_s"] = result.updates_per_s;
  }
}

bool on_path(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

void register_all() {
  const bool peer = on_path("X0tigervnc");
  for (auto make : {bench::photo_and_ticker_scene, bench::scroll_scene}) {
    const std::string scene = make().name;
    benchmark::RegisterBenchmark(("BM_PointerLatency/" + scene + "/agent").c_str(), BM_PointerLatency, make,
                                 Server::Agent)
        ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    if (peer) {
      benchmark::RegisterBenchmark(("BM_PointerLatency/" + scene + "/x0vncserver").c_str(), BM_PointerLatency,
                                   make, Server::Peer)
          ->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Own flags out before the benchmark library sees the rest.
  std::vector<char*> rest{argv[0]};
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (a.rfind("--agent=", 0) == 0) {
      options.agent = a.substr(8);
    } else if (a.rfind("--samples=", 0) == 0) {
      options.samples = std::max(1, std::atoi(a.c_str() + 10));
    } else {
      rest.push_back(argv[i]);
    }
  }
  try {
    // Before any thread starts.
    const auto network = desktop::isolate_network();
    if (!network.isolated) std::fprintf(stderr, "pointer_latency: %s\n", network.note.c_str());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "pointer_latency: %s\n", e.what());
    return 1;
  }
  int count = int(rest.size());
  benchmark::Initialize(&count, rest.data());
  if (benchmark::ReportUnrecognizedArguments(count, rest.data())) return 2;
  register_all();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
