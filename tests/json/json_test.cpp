#include "json/json.h"

#include <gtest/gtest.h>

namespace zov_desktop::json {
namespace {

TEST(JsonWrite, CompactSortedUtf8) {
  const Value v{{"zeta", 1}, {"alpha", {{"b", true}, {"a", nullptr}}}, {"name", "\xd7\xa9\xd7\x9c"}};
  EXPECT_EQ(write(v), "{\"alpha\":{\"a\":null,\"b\":true},\"name\":\"\xd7\xa9\xd7\x9c\",\"zeta\":1}");
}

TEST(JsonWrite, InvalidUtf8IsReplacedNotThrown) {
  const Value v{{"t", std::string("a\xff" "b")}};
  std::string out;
  ASSERT_NO_THROW(out = write(v));
  EXPECT_EQ(out, "{\"t\":\"a\xef\xbf\xbd" "b\"}");
}

TEST(JsonParse, RefusesWithoutThrowing) {
  EXPECT_FALSE(parse("").has_value());
  EXPECT_FALSE(parse("{\"a\":").has_value());
  EXPECT_FALSE(parse("{} x").has_value());
  ASSERT_TRUE(parse(" {\"a\":1} ").has_value());
}

// The library's reader stops at a NUL byte and takes what came before as
// the whole text; a text holding NUL anywhere is no JSON.
TEST(JsonParse, ATextHoldingNulIsNoJson) {
  using namespace std::string_literals;
  for (const auto& text : {"{\"t\":\"session.end\"}\0junk"s, "{\"t\":\"a\"}\0"s, "\0"s, "7\0 8"s,
                           "{\"t\":\"a\0b\"}"s, "\0{\"t\":\"a\"}"s}) {
    EXPECT_FALSE(parse(text).has_value()) << testing::PrintToString(text);
    EXPECT_FALSE(parse(text, Repeats::Refuse).has_value()) << testing::PrintToString(text);
  }
}

TEST(JsonParse, RepeatedMembersAreRefusedOnRequestAtEveryLevel) {
  EXPECT_EQ(write(*parse(R"({"a":1,"a":2})")), R"({"a":2})");
  EXPECT_FALSE(parse(R"({"a":1,"a":2})", Repeats::Refuse).has_value());
  EXPECT_FALSE(parse(R"({"x":[{"b":1,"b":1}]})", Repeats::Refuse).has_value());
  // The same name in sibling or nested objects is no repetition.
  EXPECT_TRUE(parse(R"({"a":{"a":1},"b":[{"a":1},{"a":2}]})", Repeats::Refuse).has_value());
}

TEST(JsonUint, OnlyPlainNonNegativeIntegers) {
  struct Case {
    const char* text;
    std::optional<std::uint64_t> want;
  };
  const Case cases[] = {
      {"10", 10},     {"0", 0},          {"18446744073709551615", UINT64_MAX},
      {"10.0", {}},   {"1e3", {}},       {"-1", {}},
      {"\"10\"", {}}, {"true", {}},      {"null", {}},
      {"18446744073709551616", {}},      {"1E0", {}},
  };
  for (const auto& c : cases) {
    const auto v = parse(c.text);
    ASSERT_TRUE(v.has_value()) << c.text;
    EXPECT_EQ(as_uint(*v), c.want) << c.text;
  }
  EXPECT_EQ(as_uint(Value(5)), 5u);
  EXPECT_EQ(as_uint(Value(-5)), std::nullopt);
}

TEST(JsonMembers, TypedAndBounded) {
  const Value v = *parse(R"({"n":7,"s":"abc","b":false,"f":1.5})");
  EXPECT_EQ(uint_member(v, "n"), 7u);
  EXPECT_EQ(uint_member(v, "f"), std::nullopt);
  EXPECT_EQ(uint_member(v, "missing"), std::nullopt);
  EXPECT_EQ(text_member(v, "s"), "abc");
  EXPECT_EQ(text_member(v, "s", 3), "abc");
  EXPECT_EQ(text_member(v, "s", 2), std::nullopt);
  EXPECT_EQ(text_member(v, "n"), std::nullopt);
  EXPECT_EQ(bool_member(v, "b"), false);
  EXPECT_EQ(bool_member(v, "n"), std::nullopt);
  EXPECT_EQ(uint_member(Value::array(), "n"), std::nullopt);
}

}  // namespace
}  // namespace zov_desktop::json

namespace zov_desktop::json {
namespace {

TEST(JsonParse, NestingIsBounded) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse(nested(kMaxDepth)).has_value());
  EXPECT_FALSE(parse(nested(kMaxDepth + 1)).has_value());
  EXPECT_FALSE(parse(std::string(100000, '[')).has_value());
  // Brackets inside texts, and escaped quotes before them, do not count.
  const std::string in_text = "{\"t\":\"" + std::string(1000, '[') + "\\\"" + std::string(1000, '{') + "\"}";
  EXPECT_TRUE(parse(in_text).has_value());
}

}  // namespace
}  // namespace zov_desktop::json
