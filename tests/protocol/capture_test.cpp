/*
 * Pins how Capture is written to JSON and read back. The defaults are compared as exact text, so a
 * changed default, member name or member order fails here. Reading is strict: from_value yields a
 * value only when all four settings are present, have the right JSON type and lie within their
 * limits.
 */
#include "protocol/capture.h"

#include <gtest/gtest.h>

namespace zov_desktop::protocol {
namespace {

TEST(Capture, DefaultsToValue) {
  EXPECT_EQ(json::write(Capture{}.to_value()), R"({"color":"full","jpeg_quality":6,"max_fps":10,"max_long_side":1280})");
}

TEST(Capture, FromValueTable) {
  const char* base = R"("max_fps":%s,"max_long_side":%s,"jpeg_quality":%s,"color":%s)";
  struct Case {
    const char* fps;
    const char* side;
    const char* quality;
    const char* color;
    bool valid;
  };
  // The rows mark the limits from both sides: 1 to 30 frames, a long side of 480 to 1920, quality
  // 1 to 9. Whole numbers spelt 10.0 or 1e3 are refused too, so the spelling of a number counts,
  // not just its value.
  const Case cases[] = {
      {"30", "1920", "9", "\"gray\"", true}, {"1", "480", "1", "\"full\"", true},
      {"0", "1280", "6", "\"full\"", false}, {"31", "1280", "6", "\"full\"", false},
      {"10", "479", "6", "\"full\"", false}, {"10", "1921", "6", "\"full\"", false},
      {"10", "1280", "0", "\"full\"", false}, {"10", "1280", "10", "\"full\"", false},
      {"10.0", "1280", "6", "\"full\"", false}, {"\"10\"", "1280", "6", "\"full\"", false},
      {"10", "1280", "6", "\"Gray\"", false}, {"10", "1280", "6", "\"grey\"", false},
      {"-1", "1280", "6", "\"full\"", false}, {"10", "1e3", "6", "\"full\"", false},
  };
  for (const auto& c : cases) {
    char buf[256];
    std::snprintf(buf, sizeof buf, base, c.fps, c.side, c.quality, c.color);
    // The settings sit inside a whole message, so the valid rows also prove that members
    // from_value does not know are ignored.
    const auto v = json::parse(std::string("{\"t\":\"capture.set\",\"extra\":[1],") + buf + "}");
    ASSERT_TRUE(v) << buf;
    EXPECT_EQ(Capture::from_value(*v).has_value(), c.valid) << buf;
  }
  const auto gray = Capture::from_value(*json::parse(
      R"({"max_fps":30,"max_long_side":1920,"jpeg_quality":9,"color":"gray"})"));
  ASSERT_TRUE(gray);
  EXPECT_EQ(*gray, (Capture{30, 1920, Color::Gray, 9}));
}

TEST(Capture, MissingMemberOrNotObject) {
  EXPECT_FALSE(Capture::from_value(*json::parse(R"({"max_fps":10,"max_long_side":1280,"color":"full"})")));
  EXPECT_FALSE(Capture::from_value(*json::parse(R"({"max_fps":10,"jpeg_quality":6,"color":"full"})")));
  EXPECT_FALSE(Capture::from_value(*json::parse(R"({"max_long_side":1280,"jpeg_quality":6,"color":"full"})")));
  EXPECT_FALSE(Capture::from_value(*json::parse(R"({"max_fps":10,"max_long_side":1280,"jpeg_quality":6})")));
  EXPECT_FALSE(Capture::from_value(*json::parse("[]")));
  EXPECT_FALSE(Capture::from_value(json::Value()));
}

}  // namespace
}  // namespace zov_desktop::protocol
