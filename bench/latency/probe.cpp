/*
 * Runs an RFB client on the calling thread and times one pointer move after another. move_to notes
 * the awaited colour and the time and sends the event; pump then feeds server messages to the
 * library, which calls finished after each update. That callback reaches the shared Probe through
 * the client data, checks the pixel at the marker's centre and stores the elapsed time, which ends
 * pump.
 */
#include "probe.h"

#include <poll.h>
#include <rfb/rfbclient.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>
#include <stdexcept>

#include "marker.h"

namespace zov_desktop::bench {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr auto kGiveUp = 1s;         // a move whose marker has not shown by then is lost
constexpr auto kFirstPicture = 60s;  // the first whole picture, on a loaded machine
constexpr int kTolerance = 48;       // JPEG at quality 60 around a flat square

void quiet(const char*, ...) {}

struct Probe {
  rfbClient* client = nullptr;
  int expected = -1;  // the spot whose colour is awaited; -1: none
  Clock::time_point sent;
  std::optional<double> shown_ms;  // set when the awaited colour showed
  std::uint64_t updates = 0;

  // Relies on the picture reaching the marker's centre, which measure_pointer_latency checks
  // before any colour is awaited.
  bool marker_is(int k) const {
    const Marker::Point m = Marker::centre();
    const rfbPixelFormat& pf = client->format;
    const unsigned char* p = client->frameBuffer + (std::size_t(m.y) * client->width + m.x) * 4;
    std::uint32_t v = 0;
    std::memcpy(&v, p, 4);
    const test::desktop::Rgb got{int((v >> pf.redShift) & 0xff), int((v >> pf.greenShift) & 0xff),
                                 int((v >> pf.blueShift) & 0xff)};
    return got.near(Marker::colour(k), kTolerance);
  }
};

void finished(rfbClient* client) {
  auto* probe = static_cast<Probe*>(rfbClientGetClientData(client, reinterpret_cast<void*>(&finished)));
  ++probe->updates;
  // Only the first update that shows the awaited colour sets the time; later ones are just
  // counted.
  if (probe->expected >= 0 && !probe->shown_ms && probe->marker_is(probe->expected)) {
    probe->shown_ms = std::chrono::duration<double, std::milli>(Clock::now() - probe->sent).count();
  }
}

// Handles what the server sends until `until`, or until the awaited colour
// showed; false when the server went.
bool pump(Probe& probe, Clock::time_point until) {
  // With no colour awaited the loop runs to the deadline, even though shown_ms may still hold the
  // time of the last move.
  while (!probe.shown_ms || probe.expected < 0) {
    const auto left = until - Clock::now();
    // Running out of time also returns true, so callers look at shown_ms to learn whether the
    // colour came.
    if (left <= Clock::duration::zero()) return true;
    pollfd fd{probe.client->sock, POLLIN, 0};
    // Rounded up, since a remainder under 1 ms would become 0 and make poll return at once, over
    // and over.
    const int ms = int(std::chrono::ceil<std::chrono::milliseconds>(left).count());
    // Bytes the library has already read sit in its own buffer, where a poll on the socket would
    // not see them.
    if (probe.client->buffered == 0 && poll(&fd, 1, ms) <= 0) continue;
    if (!HandleRFBServerMessage(probe.client)) return false;
  }
  return true;
}

void move_to(Probe& probe, int k) {
  const Marker::Point p = Marker::spot(k);
  probe.expected = k;
  probe.shown_ms.reset();
  // The clock starts before the event is sent, so the cost of sending is part of the latency.
  probe.sent = Clock::now();
  if (!SendPointerEvent(probe.client, p.x, p.y, 0)) throw std::runtime_error("the RFB server went");
}

}  // namespace

double Latencies::percentile(double p) const {
  if (ms.empty()) return 0;
  std::vector<double> sorted = ms;
  std::sort(sorted.begin(), sorted.end());
  // With 5 samples, p = 50 gives ceil(2.5) = 3, the third smallest. The clamp turns the rank 0 of
  // p = 0 into 1.
  const auto rank = std::size_t(std::ceil(p / 100.0 * double(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

Latencies measure_pointer_latency(std::uint16_t port, int samples) {
  rfbClientLog = quiet;
  rfbClientErr = quiet;
  Probe probe;
  probe.client = rfbGetClient(8, 3, 4);
  rfbClient* c = probe.client;
  free(c->serverHost);
  c->serverHost = strdup("127.0.0.1");
  c->serverPort = port;
  c->appData.encodingsString = "tight";
  c->appData.qualityLevel = 6;
  c->FinishedFrameBufferUpdate = finished;
  rfbClientSetClientData(c, reinterpret_cast<void*>(&finished), &probe);
  // On failure rfbInitClient frees the client itself, so the cleanup guard is set up only after it
  // has succeeded.
  if (!rfbInitClient(c, nullptr, nullptr)) throw std::runtime_error("no RFB server on port " + std::to_string(port));
  struct Cleanup {
    rfbClient* c;
    ~Cleanup() {
      free(c->frameBuffer);
      rfbClientCleanup(c);
    }
  } cleanup{c};
  if (c->width <= Marker::centre().x || c->height <= Marker::centre().y) throw std::runtime_error("picture too small");

  move_to(probe, 0);
  if (!pump(probe, Clock::now() + kFirstPicture) || !probe.shown_ms) {
    throw std::runtime_error("the viewer never showed the marker");
  }
  std::mt19937 random(29);
  std::uniform_int_distribution<int> pause_ms(50, 150);
  Latencies result;
  const std::uint64_t updates0 = probe.updates;
  const auto t0 = Clock::now();
  // Starts at 1 because spot 0 is already showing; every move then goes to a spot of another
  // colour than the move before.
  for (int n = 1; n <= samples; ++n) {
    probe.expected = -1;  // updates in between are only handled
    if (!pump(probe, Clock::now() + std::chrono::milliseconds(pause_ms(random)))) {
      throw std::runtime_error("the RFB server went");
    }
    move_to(probe, n % Marker::kSpots);
    if (!pump(probe, probe.sent + kGiveUp)) throw std::runtime_error("the RFB server went");
    if (probe.shown_ms) {
      result.ms.push_back(*probe.shown_ms);
    } else {
      ++result.lost;
    }
  }
  result.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  result.updates_per_s = double(probe.updates - updates0) / result.seconds;
  return result;
}

}  // namespace zov_desktop::bench
