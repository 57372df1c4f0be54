#include "log/log.h"

#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include "log/escape.h"
#include "log/filter.h"
#include "support/log_capture.h"

namespace zov_desktop::log {
namespace {

using spdlog::level::level_enum;

TEST(LogFilter, DefaultsAndTargets) {
  EXPECT_EQ(Filter::parse("").level_for("zov_desktop::link"), level_enum::info);
  EXPECT_EQ(Filter::parse("debug").level_for("zov_desktop::link"), level_enum::debug);
  const auto f = Filter::parse("warn, zov_desktop::link=debug,zov_desktop=error,bogus=loud");
  EXPECT_EQ(f.level_for("zov_desktop::link"), level_enum::debug);
  EXPECT_EQ(f.level_for("zov_desktop::session"), level_enum::err);
  EXPECT_EQ(f.level_for("zov_desktopx"), level_enum::warn);
  EXPECT_EQ(f.level_for("bogus"), level_enum::warn);
  EXPECT_EQ(Filter::parse("zov_desktop::stream").level_for("zov_desktop::stream"), level_enum::trace);
}

TEST(LogEscape, ControlsAndLength) {
  EXPECT_EQ(escaped("a\nb\x1b[31m\\"), "a\\nb\\x1b[31m\\\\");
  EXPECT_EQ(escaped("abcdef", 4), "abcd...");
  // "\xd7\x90" is one character: a cut after its first byte steps back before it.
  EXPECT_EQ(escaped("ab\xd7\x90", 3), "ab...");
  // C1 controls and stray bytes are escaped; other characters kept.
  EXPECT_EQ(escaped("a\xc2\x9b" "31m\xff\xd7\x90\xc2\xa0"), "a\\u{9b}31m\\xff\xd7\x90\xc2\xa0");
}

TEST(LogCaptureTest, RecordsCarryTheirTarget) {
  test::LogCapture capture("info,zov_desktop::link=debug");
  get("zov_desktop::link").debug("seen {}", 1);
  get("zov_desktop::session").debug("hidden");
  get("zov_desktop::session").info("shown");
  EXPECT_TRUE(capture.contains("debug zov_desktop::link: seen 1"));
  EXPECT_FALSE(capture.contains("hidden"));
  EXPECT_TRUE(capture.contains("info zov_desktop::session: shown"));
}

// Runs init() in a child process with the given environment and returns what
// it wrote to standard error.
std::string console_output(const char* log, const char* style) {
  int fds[2];
  EXPECT_EQ(pipe(fds), 0);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(fds[1], STDERR_FILENO);
    close(fds[0]);
    if (log) setenv("ZOV_LOG", log, 1); else unsetenv("ZOV_LOG");
    if (style) setenv("ZOV_LOG_STYLE", style, 1); else unsetenv("ZOV_LOG_STYLE");
    init();
    get("zov_desktop::link").debug("debug record");
    get("zov_desktop::link").warn("warn record");
    _exit(0);
  }
  close(fds[1]);
  std::string out;
  char buf[512];
  ssize_t n;
  while ((n = read(fds[0], buf, sizeof buf)) > 0) out.append(buf, static_cast<std::size_t>(n));
  close(fds[0]);
  waitpid(pid, nullptr, 0);
  return out;
}

TEST(LogConsole, EnvironmentChoosesLevelAndColour) {
  const auto debug = console_output("debug", "never");
  EXPECT_NE(debug.find("zov_desktop::link: debug record"), std::string::npos) << debug;
  EXPECT_EQ(debug.find('\x1b'), std::string::npos) << debug;

  const auto plain = console_output(nullptr, "always");
  EXPECT_EQ(plain.find("debug record"), std::string::npos) << plain;
  EXPECT_NE(plain.find("warn record"), std::string::npos) << plain;
  EXPECT_NE(plain.find('\x1b'), std::string::npos) << plain;

  // Standard error is a pipe here, so automatic means no colour.
  EXPECT_EQ(console_output(nullptr, "sometimes").find('\x1b'), std::string::npos);
}

}  // namespace
}  // namespace zov_desktop::log
