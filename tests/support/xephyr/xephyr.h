#pragma once
// A nested X server for one test: Xephyr on a free display number inside a
// parent server (usually a test::XServer), with one host window per screen
// and, with Xinerama, the screens joined side by side into one root whose
// heads Xinerama reports. Stopped when the object goes.

#include <string>
#include <utility>
#include <vector>

#include "support/x_process.h"

namespace zov_desktop::test {

class Xephyr {
 public:
  struct Options {
    std::vector<std::pair<int, int>> screens = {{640, 480}, {800, 600}};  // width, height
    bool xinerama = true;
    std::vector<std::string> extra_args;
  };

  Xephyr(const std::string& parent_display, const Options& options);
  ~Xephyr();
  Xephyr(const Xephyr&) = delete;
  Xephyr& operator=(const Xephyr&) = delete;

  // ":N", for DISPLAY or XOpenDisplay.
  const std::string& display() const { return process_.display; }

 private:
  XProcess process_;
};

}  // namespace zov_desktop::test
