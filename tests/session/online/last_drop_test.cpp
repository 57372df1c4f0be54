#include "session/last_drop.h"

#include <gtest/gtest.h>

namespace zov_desktop::session {
namespace {

using link::EndReason;

TEST(LastDrop, DescribesTheEndOfTheLink) {
  struct Case {
    EndReason reason;
    double after;
    bool in_session;
    const char* json;
  };
  const Case cases[] = {
      {EndReason::ByPeer{1012, "restart"}, 10.9, false,
       R"({"after_sec":10,"code":1012,"in_session":false,"transfer":false,"why":"closed"})"},
      {EndReason::PingTimeout{}, 3, true, R"({"after_sec":3,"in_session":true,"transfer":false,"why":"ping_timeout"})"},
      {EndReason::WriteTimeout{}, 0.2, false, R"({"after_sec":0,"in_session":false,"transfer":false,"why":"write_timeout"})"},
      {EndReason::Io{"ended without a close frame"}, -5, false,
       R"({"after_sec":0,"in_session":false,"transfer":false,"why":"io"})"},
      // 200 days are cut to 100.
      {EndReason::Io{"x"}, 200.0 * 86400, false, R"({"after_sec":8640000,"in_session":false,"transfer":false,"why":"io"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(json::write(last_drop(c.reason, c.after, c.in_session)), c.json);
}

TEST(LastDrop, TemporaryEnds) {
  for (const std::uint16_t code : {1001, 1006, 1011, 1012, 1013, 4503}) {
    EXPECT_TRUE(is_temporary(EndReason::ByPeer{code, ""})) << code;
  }
  for (const std::uint16_t code : {1000, 1002, 1005, 1008, 4000, 4502, 4504}) {
    EXPECT_FALSE(is_temporary(EndReason::ByPeer{code, ""})) << code;
  }
  EXPECT_TRUE(is_temporary(EndReason::PingTimeout{}));
  EXPECT_TRUE(is_temporary(EndReason::WriteTimeout{}));
  EXPECT_TRUE(is_temporary(EndReason::Io{"link ended"}));
}

}  // namespace
}  // namespace zov_desktop::session
