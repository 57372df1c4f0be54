#pragma once
// A scriptable screen for streaming tests: capturers opened on it grab a
// picture of its current size, failing as many times as told.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "capture/capturer.h"
#include "stream/run.h"

namespace zov_desktop::stream::test {

struct FakeScreen {
  std::mutex mutex;
  // The desktop: one display of this many points, at picture scale for
  // the capturer's max_long_side.
  double width = 96;
  double height = 64;
  bool changing = true;       // every grab gives a new picture
  int grabs_to_fail = 0;      // the next grabs that fail
  bool open_fails = false;
  std::uint8_t fill = 0;      // the blue, green and red value of the picture
  std::optional<std::uint8_t> red;  // when set, every pixel is pure red of this value
  // grab_into leaves a picture it filled untouched and reports no change
  // while the screen does not change (as the real capturer does).
  bool reports_changes = false;

  // What happened.
  std::vector<std::uint32_t> opened;  // max_long_side of every open, failed ones included
  std::vector<std::chrono::steady_clock::time_point> grab_times;

  System::OpenCapturer opener(std::shared_ptr<FakeScreen> self);
  std::size_t grab_count();
};

}  // namespace zov_desktop::stream::test
