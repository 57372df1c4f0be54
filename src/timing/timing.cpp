#include "timing/timing.h"

#include <algorithm>
#include <atomic>

namespace zov_desktop::timing {
namespace {
std::atomic<double> factor{1.0};
}

double scale() { return factor.load(std::memory_order_relaxed); }

void set_scale(double f) {
  if (f > 0) factor.store(f, std::memory_order_relaxed);
}

std::chrono::steady_clock::duration scaled(std::chrono::steady_clock::duration d) {
  const double f = scale();
  if (f == 1.0 || d.count() == 0) return d;
  const auto out = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
      std::chrono::duration<double, std::chrono::steady_clock::period>(static_cast<double>(d.count()) * f));
  return std::max(out, std::chrono::steady_clock::duration(std::chrono::microseconds(1)));
}

}  // namespace zov_desktop::timing
