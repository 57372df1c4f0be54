/*
 * Pins the JSON of the messages this side builds, mostly as exact text. The writer puts members in
 * alphabetical order, so the expected strings are sorted by name and not by the order of the
 * builders' arguments. Member counts are checked beside the text to show that an optional member
 * is absent unless it was given.
 */
#include "protocol/messages.h"

#include <gtest/gtest.h>

namespace zov_desktop::protocol {
namespace {

constexpr char kUid[] = "0f8fad5b-d9cb-469f-a165-70867728950e";

TEST(Messages, ExactBytes) {
  EXPECT_EQ(json::write(session_reject("busy")), R"({"reason":"busy","t":"session.reject"})");
  EXPECT_EQ(json::write(session_end(kUid, "user_stopped")),
            std::string(R"({"reason":"user_stopped","session_uid":")") + kUid + R"(","t":"session.end"})");
  EXPECT_EQ(json::write(error("UNSUPPORTED", "not supported on a desktop", "button")),
            R"({"code":"UNSUPPORTED","message":"not supported on a desktop","ref":"button","t":"error"})");
  EXPECT_EQ(json::write(session_accept(kUid, 1280, 720, Capture{})),
            std::string(R"({"capture":{"color":"full","jpeg_quality":6,"max_fps":10,"max_long_side":1280},)") +
                R"("screen":{"h":720,"rotation":0,"w":1280},"session_uid":")" + kUid +
                R"(","t":"session.accept"})");
}

TEST(Messages, HelloMembers) {
  const auto plain = hello("TICKET", "0.1.4", "macOS (Mac)");
  EXPECT_EQ(plain.size(), 7u);
  // The raw string needs the delimiter x because the model ends in a bracket followed by a quote,
  // which would close a plain raw string early.
  EXPECT_EQ(json::write(plain),
            R"x({"android":1,"caps":["clipboard","file","file_ack","file_ops"],"model":"macOS (Mac)",)x"
            R"("t":"hello","ticket":"TICKET","v":2,"zov_version":"0.1.4"})");
  const json::Value drop{{"code", 1006}, {"why", "io"}};
  const auto with_drop = hello("TICKET", "0.1.4", "macOS (Mac)", drop);
  // The seven members of the plain greeting plus last_drop, which is carried as the caller built
  // it.
  EXPECT_EQ(with_drop.size(), 8u);
  EXPECT_EQ(with_drop.at("last_drop"), drop);
}

TEST(Messages, ErrorRefOnlyWhenGiven) {
  EXPECT_EQ(json::write(error("X", "m")), R"({"code":"X","message":"m","t":"error"})");
  // An empty ref still counts as given: the member is written with an empty string, making four
  // members instead of three.
  const auto empty_ref = error("X", "m", std::string());
  EXPECT_EQ(empty_ref.size(), 4u);
  EXPECT_EQ(json::write(empty_ref), R"({"code":"X","message":"m","ref":"","t":"error"})");
}

TEST(Messages, CaptureState) {
  const auto plain = capture_state(Capture{}, 1280, 800, true);
  EXPECT_EQ(plain.size(), 9u);
  EXPECT_EQ(json::write(plain),
            R"({"capturing":true,"color":"full","h":800,"jpeg_quality":6,"max_fps":10,)"
            R"("max_long_side":1280,"rotation":0,"t":"capture.state","w":1280})");
  const auto stopped = capture_state(Capture{5, 960, Color::Gray, 3}, 960, 600, false, "stopped");
  // Nine members as before, plus the reason.
  EXPECT_EQ(stopped.size(), 10u);
  EXPECT_EQ(stopped.at("reason"), "stopped");
  EXPECT_EQ(stopped.at("color"), "gray");
}

}  // namespace
}  // namespace zov_desktop::protocol
