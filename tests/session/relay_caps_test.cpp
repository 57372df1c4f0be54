#include "session/relay_caps.h"

#include <gtest/gtest.h>

namespace zov_desktop::session {
namespace {

TEST(RelayCaps, FileAck) {
  using V = json::Value;
  EXPECT_TRUE(relay_supports_file_ack(std::vector<V>{V("clipboard"), V("file_ack")}));
  EXPECT_FALSE(relay_supports_file_ack(std::vector<V>{V("FILE_ACK")}));
  EXPECT_FALSE(relay_supports_file_ack(std::vector<V>{V(1)}));
  EXPECT_FALSE(relay_supports_file_ack(std::vector<V>{}));
  // A "relay_caps" that is not an array reaches this as none.
  EXPECT_FALSE(relay_supports_file_ack(std::nullopt));
}

}  // namespace
}  // namespace zov_desktop::session
