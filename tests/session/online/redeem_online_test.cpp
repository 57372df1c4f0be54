// A redemption starts the online task: connecting, then online, then a stop.

#include "session/online/online_fixture.h"

namespace zov_desktop::session::online_test {
namespace {

class RedeemOnlineTest : public OnlineFixture {};

TEST_F(RedeemOnlineTest, ARedeemedCodeLeadsToConnectingAndOnline) {
  server_.push_reply(zov_desktop::test::https::Reply::with(
      200, R"({"error":false,"data":{"desktop_uid":"0f8fad5b-d9cb-469f-a165-70867728950e","ticket":")" +
               std::string(kFirstTicket) + R"(","desktop_token":"tok-123","repeater_url":")" + relay_.url() +
               R"(","staff_name":"Noa"}})"));
  EXPECT_TRUE(rt_.block_on(manager_->redeem("123-456-789")).is_null());
  const auto h = hello(0);
  EXPECT_EQ(h["ticket"], kFirstTicket);
  EXPECT_EQ(h["model"], "macOS 14.5 (Mac)");
  for (int i = 0; i < 1000 && manager_->status() != Status(Status::Online{"Noa"}); ++i) std::this_thread::sleep_for(5ms);
  EXPECT_EQ(manager_->status(), Status(Status::Online{"Noa"}));
  const auto seen = sink_->seen();
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0], Status(Status::Redeeming{}));
  EXPECT_EQ(seen[1], Status(Status::Connecting{"Noa"}));
  EXPECT_EQ(seen[2], Status(Status::Online{"Noa"}));

  manager_->stop();
  EXPECT_EQ(wait_idle(), "stopped");
  EXPECT_TRUE(peer(0).wait_frame(zov_desktop::test::relay::Frame::Kind::Close));
}

}  // namespace
}  // namespace zov_desktop::session::online_test
