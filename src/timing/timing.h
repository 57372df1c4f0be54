#pragma once
// The one timing setting. Every time constant of the agent (keep-alive,
// deadlines, back-off, grace periods, click intervals of the session logic)
// is written at its real value and passed through scaled(); the product runs
// with scale 1, and in-process tests set a smaller scale instead of sleeping
// for real. Wall-clock times (the lockout's Unix seconds) are not scaled.

#include <chrono>

namespace zov_desktop::timing {

// The factor applied by scaled(); 1 unless a test changed it.
double scale();

// Tests only: sets the factor (greater than 0) for the whole process.
void set_scale(double factor);

// `d` multiplied by the scale, never below one microsecond unless `d` is zero.
std::chrono::steady_clock::duration scaled(std::chrono::steady_clock::duration d);

}  // namespace zov_desktop::timing
