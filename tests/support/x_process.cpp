#include "support/x_process.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace zov_desktop::test {
namespace {

// The last lines a server wrote, on one line.
std::string tail_of(int fd) {
  constexpr off_t keep = 600;
  const off_t size = lseek(fd, 0, SEEK_END);
  if (size <= 0) return {};
  const off_t from = size > keep ? size - keep : 0;
  std::string text(static_cast<std::size_t>(size - from), '\0');
  const ssize_t n = pread(fd, text.data(), text.size(), from);
  text.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
  for (char& c : text) {
    if (c == '\n') c = ' ';
  }
  return text;
}

}  // namespace

XProcess start_x_process(const std::string& program, const std::vector<std::string>& args,
                         const std::optional<std::string>& parent_display) {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
  // The write end must survive exec for -displayfd.
  const int wfd = fcntl(fds[1], F_DUPFD, 10);
  if (wfd < 0) throw std::runtime_error("dup failed");

  std::vector<std::string> argv_text = {program, "-displayfd", std::to_string(wfd)};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<std::string> env;
  if (parent_display) env.push_back("DISPLAY=" + *parent_display);
  for (char** e = environ; *e; ++e) {
    if (!parent_display || std::string(*e).rfind("DISPLAY=", 0) != 0) env.emplace_back(*e);
  }
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);

  // The server's own words go to a nameless file, read back only when it
  // does not start, so that the failure says why.
  const int log_fd = open("/tmp", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);

  XProcess process;
  process.pid = fork();
  if (process.pid < 0) throw std::runtime_error("fork failed");
  if (process.pid == 0) {
    const int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    const int err = log_fd >= 0 ? log_fd : devnull;
    if (err >= 0) dup2(err, STDERR_FILENO);
    execvpe(program.c_str(), argv.data(), envp.data());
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
    stop_x_process(process);
    const std::string said = log_fd >= 0 ? tail_of(log_fd) : std::string();
    if (log_fd >= 0) close(log_fd);
    throw std::runtime_error(program + " did not start" + (said.empty() ? "" : ": " + said));
  }
  if (log_fd >= 0) close(log_fd);
  process.display = ":" + number.substr(0, nl);
  return process;
}

void stop_x_process(XProcess& process) {
  if (process.pid <= 0) return;
  kill(process.pid, SIGTERM);
  // A server stuck past a polite request is killed, so that a test never
  // waits on its teardown for good.
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (waitpid(process.pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= end) {
      std::fprintf(stderr, "X server %s (pid %d) ignored SIGTERM for 20 s; killed\n", process.display.c_str(),
                   static_cast<int>(process.pid));
      kill(process.pid, SIGKILL);
      waitpid(process.pid, nullptr, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  process.pid = -1;
}

}  // namespace zov_desktop::test
