#include "support/xephyr/xephyr.h"

#include <csignal>
#include <cstdlib>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zov_desktop::test {

Xephyr::Xephyr(const std::string& parent_display, const Options& options) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The write end must survive exec for -displayfd.
  const int wfd = fcntl(fds[1], F_DUPFD, 10);
  if (wfd < 0) throw std::runtime_error("dup failed");
  std::vector<std::string> args = {"Xephyr", "-displayfd", std::to_string(wfd), "-nolisten", "tcp",
                                   "-noreset"};
  if (options.xinerama) args.push_back("+xinerama");
  for (const auto& [w, h] : options.screens) {
    args.push_back("-screen");
    args.push_back(std::to_string(w) + "x" + std::to_string(h));
  }
  args.insert(args.end(), options.extra_args.begin(), options.extra_args.end());
  std::vector<std::string> env = {"DISPLAY=" + parent_display};
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  pid_ = fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) {
      dup2(devnull, STDOUT_FILENO);
      dup2(devnull, STDERR_FILENO);
    }
    execvpe("Xephyr", argv.data(), envp.data());
    _exit(127);
  }
  close(wfd);
  close(fds[1]);
  std::string number;
  pollfd pfd{fds[0], POLLIN, 0};
  while (number.find('\n') == std::string::npos) {
    if (poll(&pfd, 1, 15000) <= 0) break;
    char buf[32];
    const ssize_t n = read(fds[0], buf, sizeof buf);
    if (n <= 0) break;
    number.append(buf, static_cast<std::size_t>(n));
  }
  close(fds[0]);
  const auto nl = number.find('\n');
  if (nl == std::string::npos) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("Xephyr did not start");
  }
  display_ = ":" + number.substr(0, nl);
}

Xephyr::~Xephyr() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace zov_desktop::test
