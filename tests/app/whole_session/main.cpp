// The whole-session test's entry: the private network comes first, while
// the process still has one thread (see support/desktop/private_network.h).

#include <gtest/gtest.h>

#include <cstdio>
#include <stdexcept>

#include "support/desktop/private_network.h"
#include "whole_session.h"

namespace zov_desktop::app::test {

std::string& network_failure() {
  static std::string text;
  return text;
}

}  // namespace zov_desktop::app::test

int main(int argc, char** argv) {
  try {
    const auto network = zov_desktop::test::desktop::isolate_network();
    if (!network.isolated) std::fprintf(stderr, "whole session: %s\n", network.note.c_str());
  } catch (const std::exception& e) {
    zov_desktop::app::test::network_failure() = e.what();
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
