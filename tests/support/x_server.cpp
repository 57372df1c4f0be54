#include "support/x_server.h"

#include <cstdio>
#include <cstdlib>

#include <sys/wait.h>

namespace zov_desktop::test {

XServer::XServer() : XServer(Options{}) {}

XServer::XServer(const Options& options) {
  std::vector<std::string> args = {
      "-screen", "0",
      std::to_string(options.width) + "x" + std::to_string(options.height) + "x" + std::to_string(options.depth),
      "-nolisten", "tcp", "-noreset", "+extension", "XTEST", "+extension", "RANDR"};
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  process_ = start_x_process("Xvfb", args);
}

XServer::~XServer() { stop_x_process(process_); }

void XServer::export_display() const { setenv("DISPLAY", process_.display.c_str(), 1); }

int run_with_display(const std::string& display, const std::string& command, std::string* out) {
  const std::string line = "DISPLAY=" + display + " " + command;
  FILE* p = popen(line.c_str(), "r");
  if (!p) return -1;
  char buf[4096];
  std::size_t n;
  while ((n = fread(buf, 1, sizeof buf, p)) > 0) {
    if (out) out->append(buf, n);
  }
  const int status = pclose(p);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int set_keyboard_layout(const std::string& display, const std::string& args) {
  int status = -1;
  for (int attempt = 0; attempt < 3 && status != 0; ++attempt) {
    status = run_with_display(display, "setxkbmap " + args);
  }
  return status;
}

}  // namespace zov_desktop::test
