#include "session/status.h"

#include <gtest/gtest.h>

namespace zov_desktop::session {
namespace {

TEST(StatusJson, EveryVariantInDeclaredOrder) {
  EXPECT_EQ(Status(Status::Idle{}).to_json(),
            R"({"state":"idle","notice":null,"locked_until":null,"missing":{"screen_recording":false,)"
            R"("accessibility":false,"full_disk_access":false}})");
  EXPECT_EQ(Status(Status::Idle{"code_invalid", 1700000900, {true, false, true}}).to_json(),
            R"({"state":"idle","notice":"code_invalid","locked_until":1700000900,"missing":{"screen_recording":true,)"
            R"("accessibility":false,"full_disk_access":true}})");
  EXPECT_EQ(Status(Status::Redeeming{}).to_json(), R"({"state":"redeeming"})");
  EXPECT_EQ(Status(Status::Connecting{""}).to_json(), R"({"state":"connecting","staff_name":""})");
  EXPECT_EQ(Status(Status::Online{"Dana \"D\" Levi"}).to_json(), R"({"state":"online","staff_name":"Dana \"D\" Levi"})");
  EXPECT_EQ(Status(Status::InSession{"\xd7\x93\xd7\xa0\xd7\x94"}).to_json(),
            "{\"state\":\"in_session\",\"admin_name\":\"\xd7\x93\xd7\xa0\xd7\x94\"}");
}

TEST(StatusJson, IdleIsTheVariantWhateverItHolds) {
  EXPECT_TRUE(Status(Status::Idle{"ended", std::nullopt, {}}).is_idle());
  EXPECT_FALSE(Status(Status::Redeeming{}).is_idle());
  EXPECT_FALSE(Status(Status::InSession{"x"}).is_idle());
}

}  // namespace
}  // namespace zov_desktop::session
