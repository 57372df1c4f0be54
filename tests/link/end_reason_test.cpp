#include "link/end_reason.h"

#include <gtest/gtest.h>

namespace zov_desktop::link {
namespace {

TEST(EndReason, DebugTextNamesTheVariantAndQuotesItsTexts) {
  EXPECT_EQ(EndReason(EndReason::ByPeer{4503, "busy"}).debug(), R"(ByPeer { code: 4503, reason: "busy" })");
  EXPECT_EQ(EndReason(EndReason::ByPeer{1005, ""}).debug(), R"(ByPeer { code: 1005, reason: "" })");
  EXPECT_EQ(EndReason(EndReason::PingTimeout{}).debug(), "PingTimeout");
  EXPECT_EQ(EndReason(EndReason::WriteTimeout{}).debug(), "WriteTimeout");
  EXPECT_EQ(EndReason(EndReason::Io{"ended without a close frame"}).debug(), R"(Io("ended without a close frame"))");
  // A relay's reason cannot break the log line.
  EXPECT_EQ(EndReason(EndReason::ByPeer{1011, "a\"b\\c\nd\x01"}).debug(),
            R"(ByPeer { code: 1011, reason: "a\"b\\c\nd\u{1}" })");
}

TEST(EndReason, ClosedByPeerTakesTheFrameOr1005) {
  EXPECT_EQ(closed_by_peer(std::nullopt), EndReason(EndReason::ByPeer{1005, ""}));
  EXPECT_EQ(closed_by_peer(CloseFrame{4000, "bye"}), EndReason(EndReason::ByPeer{4000, "bye"}));
}

TEST(LinkError, DisplayTexts) {
  EXPECT_EQ(LinkError(LinkError::Connect{"TLS handshake: certificate verify failed"}).display(),
            "connect failed: TLS handshake: certificate verify failed");
  EXPECT_EQ(LinkError(LinkError::NoWelcome{}).display(), "no welcome in time");
  EXPECT_EQ(LinkError(LinkError::ClosedBeforeWelcome{EndReason::ByPeer{4503, "busy"}}).display(),
            "closed before welcome");
  EXPECT_EQ(LinkError(LinkError::BadWelcome{}).display(), "bad welcome");
}

}  // namespace
}  // namespace zov_desktop::link
