#include "support/web_processes.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <unistd.h>

namespace zov_desktop::test {
namespace {

std::string read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

pid_t parent_of(pid_t pid) {
  const std::string status = read("/proc/" + std::to_string(pid) + "/status");
  const auto at = status.find("PPid:");
  return at == std::string::npos ? 0 : static_cast<pid_t>(std::atoi(status.c_str() + at + 5));
}

// How long the process has run, from its start in /proc/<pid>/stat (clock
// ticks after boot) and the time since boot.
std::chrono::milliseconds age(pid_t pid) {
  const std::string stat = read("/proc/" + std::to_string(pid) + "/stat");
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));  // past the name, which may hold blanks
  std::string field;
  for (int i = 3; i <= 22 && fields >> field; ++i) {
  }
  double uptime = 0;
  std::istringstream(read("/proc/uptime")) >> uptime;
  const double started = std::atof(field.c_str()) / static_cast<double>(sysconf(_SC_CLK_TCK));
  return std::chrono::milliseconds(static_cast<long long>((uptime - started) * 1000));
}

}  // namespace

std::vector<pid_t> web_processes(pid_t ancestor, std::chrono::milliseconds older_than) {
  std::vector<pid_t> found;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const pid_t pid = static_cast<pid_t>(std::atoi(entry.path().filename().c_str()));
    // The kernel keeps 15 characters of the name.
    if (pid <= 0 || read("/proc/" + std::to_string(pid) + "/comm").rfind("WebKitWebProces", 0) != 0) continue;
    for (pid_t p = parent_of(pid); p > 1; p = parent_of(p)) {
      if (p == ancestor) {
        if (age(pid) >= older_than) found.push_back(pid);
        break;
      }
    }
  }
  return found;
}

}  // namespace zov_desktop::test
