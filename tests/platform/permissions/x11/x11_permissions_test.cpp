/*
 * Checks how the X11 platform code names the computer, answers permission questions and starts
 * programs. The starting tests run real programs and then read /proc to see what became of them,
 * so they depend on Linux. They share one waiting helper that watches all children of the test
 * process, so a child left over from one test would hold up the next. Environment variables and
 * signal dispositions changed here belong to the whole process and are not put back by the tests.
 */
#include "platform/permissions/x11/x11_permissions.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/permissions/x11/machine_info.h"
#include "platform/permissions/x11/start_detached.h"
#include "support/x_server.h"

namespace zov_desktop::platform::permissions::x11 {
namespace {

using namespace std::chrono_literals;

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zov-x11perm-XXXXXX").string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and path_ may be taken
    // from it only afterwards.
    if (mkdtemp(tmpl.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = tmpl;
  }
  ~TempDir() { std::filesystem::remove_all(path_); }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

TEST(X11MachineInfo, PrettyHostname) {
  struct Case {
    std::string text;
    std::optional<std::string> expected;
  };
  // The last assignment decides, even an empty one: "first" followed by an empty value gives no
  // name rather than "first". Blanks around a bare value are dropped, while blanks inside quotes
  // are kept.
  const std::vector<Case> cases = {
      {"PRETTY_HOSTNAME=Dana\n", "Dana"},
      {"PRETTY_HOSTNAME=\"Dana's Laptop\"\n", "Dana's Laptop"},
      {"PRETTY_HOSTNAME='Front \"desk\"'", "Front \"desk\""},
      {"PRETTY_HOSTNAME=\"a \\\"b\\\" \\\\ c\"", "a \"b\" \\ c"},
      {"  PRETTY_HOSTNAME = Two words  \r\n", "Two words"},
      {"PRETTY_HOSTNAME=\"  padded  \"", "  padded  "},
      {"ICON_NAME=computer\nCHASSIS=laptop\n", std::nullopt},
      {"# PRETTY_HOSTNAME=old\nPRETTY_HOSTNAME=new", "new"},
      {"PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=second\n", "second"},
      {"PRETTY_HOSTNAME=first\nPRETTY_HOSTNAME=\n", std::nullopt},
      {"PRETTY_HOSTNAME=\"\"", std::nullopt},
      {"XPRETTY_HOSTNAME=no", std::nullopt},
      {"PRETTY_HOSTNAME=caf\xc3\xa9", "caf\xc3\xa9"},
      {"", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pretty_hostname(c.text), c.expected) << c.text;
}

TEST(X11MachineInfo, ComputerNameFromTheFile) {
  TempDir dir;
  const auto path = (dir.path() / "machine-info").string();
  // The file does not exist yet, and that must read as no name, not as an error.
  EXPECT_EQ(Platform(path).computer_name(), std::nullopt);
  std::ofstream(path) << "PRETTY_HOSTNAME=\"Reception PC\"\nICON_NAME=computer-desktop\n";
  EXPECT_EQ(Platform(path).computer_name(), "Reception PC");
}

TEST(X11PermissionsPlatform, AnswersFollowTheDisplay) {
  test::XServer server;
  server.export_display();
  Platform platform;
  EXPECT_TRUE(platform.screen_capture_preflight());
  EXPECT_TRUE(platform.screen_capture_request());
  EXPECT_TRUE(platform.accessibility_trusted());
  EXPECT_TRUE(platform.accessibility_trusted_with_prompt());
  // The server is still running; only the variable is gone. The same Platform object must now say
  // no, so an earlier yes may not be remembered.
  unsetenv("DISPLAY");
  EXPECT_FALSE(platform.screen_capture_request());
  EXPECT_FALSE(platform.accessibility_trusted_with_prompt());
}

// The children of this process, and how many of them are zombies.
struct Children {
  int all = 0;
  int zombies = 0;
};

Children children() {
  Children out;
  const pid_t self = getpid();
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename().string();
    // Only the all-digit entries of /proc are processes.
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream in(entry.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The program name stands in parentheses and may itself hold spaces or parentheses, so the
    // fields are read after the last one. From "12 (a) b) Z 7" this leaves " Z 7": state Z, parent
    // 7. A process that ended since the listing gives an empty text and is skipped.
    const auto paren = stat.rfind(')');
    if (paren == std::string::npos) continue;
    std::istringstream rest(stat.substr(paren + 1));
    char state = 0;
    pid_t ppid = 0;
    if (!(rest >> state >> ppid) || ppid != self) continue;
    ++out.all;
    if (state == 'Z') ++out.zombies;
  }
  return out;
}

// Waits (generously) until every child has ended and been reaped.
bool all_children_reaped() {
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  while (std::chrono::steady_clock::now() < deadline) {
    // Counts running children as well as zombies, so true means that none is left in either state.
    if (children().all == 0) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(X11StartDetached, LeavesNoZombies) {
  Platform platform;
  for (int i = 0; i < 100; ++i) platform.start_program("/bin/true", "x-apple.systempreferences:x");
  // /bin/false exits with a failure, yet the result must be positive: it tells of the start, not
  // of how the program ended.
  for (int i = 0; i < 100; ++i) EXPECT_GT(start_detached("/bin/false", "arg"), 0);
  EXPECT_TRUE(all_children_reaped()) << children().zombies << " zombies";
}

TEST(X11StartDetached, MissingProgramIsIgnored) {
  EXPECT_EQ(start_detached("/nonexistent-zov/open", "x"), -1);
  Platform().start_program("/nonexistent-zov/open", "x");
  EXPECT_TRUE(all_children_reaped());
}

// The mask of ignored signals in /proc/<pid>/status.
unsigned long ignored_signals(const std::string& status) {
  const auto at = status.find("SigIgn:");
  // Skips the 7 characters of the label; stoul passes over the tab and reads hexadecimal. A
  // missing label gives 0, the same as no ignored signals, so callers must rule that out
  // themselves.
  return at == std::string::npos ? 0 : std::stoul(status.substr(at + 7), nullptr, 16);
}

TEST(X11StartDetached, ChildGetsDefaultSigpipe) {
  // An ignored signal stays ignored across exec, so without a reset the started program would
  // inherit this.
  std::signal(SIGPIPE, SIG_IGN);
  // Signal n is bit n - 1 of the mask: SIGPIPE is 13 on Linux, which gives 0x1000.
  const unsigned long bit = 1ul << (SIGPIPE - 1);
  {
    std::ifstream in("/proc/self/status");
    const std::string own((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Without this the check on the child could pass though nothing had been ignored here.
    ASSERT_NE(ignored_signals(own) & bit, 0u);
  }
  TempDir dir;
  const auto script = (dir.path() / "report").string();
  const auto out = (dir.path() / "status").string();
  // The temporary stream closes at the end of the statement, so the script is complete before it
  // is run. In it, $$ is the shell's own process id, and the rename makes the report appear whole.
  std::ofstream(script) << "#!/bin/sh\ncat /proc/$$/status > \"$1.tmp\" && mv \"$1.tmp\" \"$1\"\n";
  ASSERT_EQ(chmod(script.c_str(), 0755), 0);
  ASSERT_GT(start_detached(script, out), 0);
  ASSERT_TRUE(all_children_reaped());
  std::ifstream in(out);
  const std::string status((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Tells a real mask of zero from a report that is empty or was never written.
  ASSERT_NE(status.find("SigIgn:"), std::string::npos);
  EXPECT_EQ(ignored_signals(status) & bit, 0u);
}

}  // namespace
}  // namespace zov_desktop::platform::permissions::x11
