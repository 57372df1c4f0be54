#pragma once
// A program started by a test: its own arguments and environment, its
// standard input and output on pipes (output read line by line on a thread
// of its own), its standard error into a file or inherited. Ended (SIGTERM,
// then SIGKILL) when the object goes, unless it has ended already.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

namespace zov_desktop::test::desktop {

struct ProcessOptions {
  std::vector<std::string> argv;  // argv[0] is looked up in PATH
  // Set on top of this process's environment; an empty value unsets.
  std::map<std::string, std::string> env;
  std::string stderr_file;  // empty: inherited
  bool stdout_to_stderr = false;  // no output pipe: its output goes where its errors go
};

class Process {
 public:
  explicit Process(ProcessOptions options);
  ~Process();
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  pid_t pid() const { return pid_; }

  // One line to its standard input (a newline is added); false once the
  // pipe is gone.
  bool write_line(const std::string& line);
  void close_input();

  // Lines of its output so far.
  std::vector<std::string> lines() const;
  // Waits for the first line from `from` on for which `match` holds; its
  // index, or none after `timeout` or when the output ended first.
  std::optional<std::size_t> wait_line(const std::function<bool(const std::string&)>& match,
                                       std::chrono::milliseconds timeout, std::size_t from = 0) const;

  // Its wait status once it ended within `timeout` (none: still running).
  std::optional<int> wait_exit(std::chrono::milliseconds timeout);
  bool running();
  void signal(int number) const;
  // SIGTERM, then SIGKILL after `grace`; its wait status.
  int stop(std::chrono::milliseconds grace = std::chrono::seconds(5));

 private:
  void read_output(int fd);

  pid_t pid_ = -1;
  int in_ = -1;
  std::optional<int> status_;
  std::thread reader_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<std::string> lines_;
  bool output_ended_ = false;
};

// "exit N" or "signal N" for a wait status.
std::string describe_status(int status);

}  // namespace zov_desktop::test::desktop
