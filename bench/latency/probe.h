#pragma once
// The viewer of the pointer-latency benchmark, built on libvncclient (Tight,
// quality 6): it moves the pointer to one of the marker's spots with a
// PointerEvent and times until an update after which the marker shows that
// spot's colour has been received and decoded whole; then it waits a random
// while (so the moves fall anywhere in the server's frame interval) and
// moves on to the next spot.

#include <chrono>
#include <cstdint>
#include <vector>

namespace zov_desktop::bench {

struct Latencies {
  std::vector<double> ms;  // one per move that showed, in order
  int lost = 0;            // moves whose marker did not show within a second
  double seconds = 0;      // of sampling
  double updates_per_s = 0;

  // The nearest-rank percentile `p` (0 to 100) of ms; 0 when empty.
  double percentile(double p) const;
};

// Connects to the RFB server at 127.0.0.1:`port`, waits for its first
// picture of the marker, and takes `samples` moves. Throws
// std::runtime_error when the server cannot be reached or never shows the
// marker.
Latencies measure_pointer_latency(std::uint16_t port, int samples);

}  // namespace zov_desktop::bench
