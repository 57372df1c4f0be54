// check() on the real system: the X11 platform and this process's DISPLAY.
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "permissions/permissions.h"
#include "support/x_server.h"

namespace zov_desktop::permissions {
namespace {

// A display number with no server: no socket and no lock file. Private Xvfb
// servers take the lowest free numbers, so this stays clear of them.
std::string unused_display() {
  for (int n = 4000; n < 5000; ++n) {
    struct stat st;
    const std::string num = std::to_string(n);
    if (stat(("/tmp/.X11-unix/X" + num).c_str(), &st) != 0 && stat(("/tmp/.X" + num + "-lock").c_str(), &st) != 0) {
      return ":" + num;
    }
  }
  return ":4999";
}

TEST(CheckX11, NothingMissingUnderXvfb) {
  test::XServer server;
  server.export_display();
  // The probe file does not exist on this system, so Full Disk Access reads as granted.
  EXPECT_EQ(check(), Missing{});
}

TEST(CheckX11, NoDisplay) {
  unsetenv("DISPLAY");
  const Missing missing = check();
  EXPECT_TRUE(missing.screen_recording);
  EXPECT_TRUE(missing.accessibility);
}

TEST(CheckX11, DisplayWithoutServer) {
  for (const std::string& display : {unused_display(), std::string("not a display")}) {
    setenv("DISPLAY", display.c_str(), 1);
    const Missing missing = check();
    EXPECT_TRUE(missing.screen_recording) << display;
    EXPECT_TRUE(missing.accessibility) << display;
  }
}

TEST(CheckX11, ServerWithoutXtest) {
  test::XServer server({.extra_args = {"-extension", "XTEST"}});
  server.export_display();
  const Missing missing = check();
  EXPECT_FALSE(missing.screen_recording);
  EXPECT_TRUE(missing.accessibility);
}

}  // namespace
}  // namespace zov_desktop::permissions
