// check() on the real system: the X11 platform and this process's DISPLAY.
#include <cstdlib>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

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

TEST(PermissionsCheckX11, NothingMissingUnderXvfb) {
  test::XServer server;
  server.export_display();
  // The probe file does not exist on this system, so Full Disk Access reads as granted.
  EXPECT_EQ(check(), Missing{});
}

TEST(PermissionsCheckX11, FromManyThreadsAtOnce) {
  test::XServer server;
  server.export_display();
  std::vector<std::thread> threads;
  std::atomic<int> granted{0};
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 10; ++i) granted += check() == Missing{} ? 1 : 0;
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(granted.load(), 80);
}

TEST(PermissionsCheckX11, NoDisplay) {
  unsetenv("DISPLAY");
  const Missing missing = check();
  EXPECT_TRUE(missing.screen_recording);
  EXPECT_TRUE(missing.accessibility);
}

TEST(PermissionsCheckX11, DisplayWithoutServer) {
  for (const std::string& display : {unused_display(), std::string("not a display")}) {
    setenv("DISPLAY", display.c_str(), 1);
    const Missing missing = check();
    EXPECT_TRUE(missing.screen_recording) << display;
    EXPECT_TRUE(missing.accessibility) << display;
  }
}

TEST(PermissionsCheckX11, ServerWithoutXtest) {
  test::XServer server({.extra_args = {"-extension", "XTEST"}});
  server.export_display();
  const Missing missing = check();
  EXPECT_FALSE(missing.screen_recording);
  EXPECT_TRUE(missing.accessibility);
}

}  // namespace
}  // namespace zov_desktop::permissions
