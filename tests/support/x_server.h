#pragma once
// A private X server for one test: Xvfb on a free display number, listening
// on its local socket only, stopped when the object goes.

#include <string>
#include <vector>

#include "support/x_process.h"

namespace zov_desktop::test {

class XServer {
 public:
  struct Options {
    int width = 1280;
    int height = 720;
    int depth = 24;
    std::vector<std::string> extra_args;  // more Xvfb options
  };

  XServer();
  explicit XServer(const Options& options);
  ~XServer();
  XServer(const XServer&) = delete;
  XServer& operator=(const XServer&) = delete;

  // ":N", for DISPLAY or XOpenDisplay.
  const std::string& display() const { return process_.display; }

  // Sets DISPLAY to this server for the rest of the test process.
  void export_display() const;

 private:
  XProcess process_;
};

// Runs a command line (through /bin/sh) with DISPLAY set to `display`;
// returns its exit status and, when `out` is given, its standard output.
int run_with_display(const std::string& display, const std::string& command, std::string* out = nullptr);

// Runs setxkbmap with `args` on `display` and returns its exit status. Now
// and then the server fails to load a description it takes on the next try
// ("Error loading new keyboard description"), so a failure is tried again,
// three times in all.
int set_keyboard_layout(const std::string& display, const std::string& args);

}  // namespace zov_desktop::test
