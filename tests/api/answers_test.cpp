#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "api/clean_name.h"
#include "api/confirm.h"
#include "api/envelope.h"
#include "api/redeem.h"

namespace zov_desktop::api {
namespace {

json::Value parse(const std::string& text) { return *json::parse(text); }

std::string confirm_error(const std::string& data) {
  auto r = parse_confirm(parse(data));
  return r ? "ok" : r.error().display();
}

const char* kPermissions = R"({"clipboard":true,"file_transfer":true,"file_max_mb":10})";
const char* kLimits = R"({"idle_timeout_sec":60,"max_session_sec":3600})";

std::string confirm_json(const std::string& name_json, const std::string& permissions = kPermissions,
                         const std::string& limits = kLimits) {
  return R"({"admin_name":)" + name_json + R"(,"permissions":)" + permissions + R"(,"limits":)" + limits + "}";
}

TEST(Envelope, RefusalsSuccessesAndNonEnvelopes) {
  auto r = parse_envelope(parse(R"({"error":true})"));
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), ApiError::refused("UNKNOWN", false));
  EXPECT_EQ(r.error().display(), "refused: UNKNOWN");

  r = parse_envelope(parse(R"({"error":true,"code":"","retryable":"yes"})"));
  EXPECT_EQ(r.error(), ApiError::refused("", false));
  r = parse_envelope(parse(R"({"error":true,"code":7,"retryable":true})"));
  EXPECT_EQ(r.error(), ApiError::refused("UNKNOWN", true));

  r = parse_envelope(parse(R"({"error":false,"code":"X"})"));
  ASSERT_TRUE(r);
  EXPECT_TRUE(r.value().is_null());
  r = parse_envelope(parse(R"({"error":false,"data":[1,"a"]})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(json::write(r.value()), R"([1,"a"])");

  for (const char* text : {R"({"error":"false"})", R"({"data":1})", "[]", "5", "null"}) {
    r = parse_envelope(parse(text));
    ASSERT_FALSE(r) << text;
    EXPECT_EQ(r.error().display(), "network: not an envelope") << text;
  }
}

TEST(Confirm, NameLengthCountsCharactersAsReceived) {
  EXPECT_EQ(confirm_error("\"" + std::string(129, 'a') + "\""), "bad answer: admin_name");
  EXPECT_EQ(confirm_error(R"("")"), "bad answer: admin_name");
  EXPECT_EQ(confirm_error("5"), "bad answer: admin_name");

  auto r = parse_confirm(parse(confirm_json("\"" + std::string(128, 'a') + "\"")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().admin_name, std::string(128, 'a'));

  // 128 characters of two bytes each pass: characters are counted, not bytes.
  std::string wide;
  for (int i = 0; i < 128; ++i) wide += "\xc3\xa9";
  r = parse_confirm(parse(confirm_json("\"" + wide + "\"")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().admin_name, wide);

  r = parse_confirm(parse(confirm_json(R"(" \u0007 ")")));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value().admin_name, "");
}

TEST(Confirm, FirstFailingMemberIsNamed) {
  EXPECT_EQ(confirm_error(R"({"limits":{}})"), "bad answer: admin_name");
  EXPECT_EQ(confirm_error(R"({"admin_name":"Ann","permissions":{"clipboard":1}})"), "bad answer: permissions");
  EXPECT_EQ(confirm_error(R"({"admin_name":"Ann","permissions":)" + std::string(kPermissions) + "}"),
            "bad answer: limits");
  EXPECT_EQ(confirm_error(R"([1])"), "bad answer: admin_name");

  struct Case {
    const char* limits;
    bool ok;
  };
  const Case cases[] = {
      {R"({"idle_timeout_sec":0,"max_session_sec":18446744073709551615})", true},
      {R"({"idle_timeout_sec":60.0,"max_session_sec":1})", false},
      {R"({"idle_timeout_sec":-5,"max_session_sec":1})", false},
      {R"({"idle_timeout_sec":1,"max_session_sec":1e3})", false},
      {R"({"idle_timeout_sec":1})", false},
      {R"({})", false},
      {R"([])", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(confirm_error(confirm_json(R"("Ann")", kPermissions, c.limits)), c.ok ? "ok" : "bad answer: limits")
        << c.limits;
  }
  auto r = parse_confirm(parse(confirm_json(R"("  Ann\u0085 ")", kPermissions, cases[0].limits)));
  ASSERT_TRUE(r);
  EXPECT_EQ(r.value(), (Confirmation{"Ann", protocol::Permissions{10, true, true, false}, 0, UINT64_MAX}));
}

TEST(CleanName, Table) {
  struct Case {
    std::string in;
    std::string want;
  };
  const Case cases[] = {
      {"\x07" "Ann\xc2\x85 ", "Ann"},
      {std::string(200, 'b'), std::string(128, 'b')},
      {"  " + std::string(200, 'c'), std::string(126, 'c')},
      {"", ""},
      {"\x01\x02\x03" + std::string(130, 'd'), std::string(128, 'd')},  // dropped ones do not count
      {"\xe3\x80\x80" "Dana\xc2\xa0", "Dana"},                              // ideographic and no-break spaces
      {"Jo\x7fhn\xc2\x9f", "John"},
      {"A\xff" "B", "A\xef\xbf\xbd" "B"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_name(c.in), c.want) << c.in;
}

// The device name is trimmed of Unicode white space only where a whole
// white-space character stands; a name may end inside a sequence.
TEST(RedeemBody, DeviceNameTrimsWholeWhiteSpaceCharactersOnly) {
  struct Case {
    std::string name;
    std::optional<std::string> want;  // "device_name", none when left out
  };
  const Case cases[] = {
      {" \t Dana's Mac \n", "Dana's Mac"},
      {"\xe2\x80\x80Mac\xe2\x80\x8a\xe2\x80\xa8\xe3\x80\x80\xc2\xa0", "Mac"},
      {"\xe1\x9a\x80\xe2\x81\x9f\xe2\x80\xaf", std::nullopt},
      {"   ", std::nullopt},
      {"Mac\xe2\x80", "Mac\xe2\x80"},              // cut short: not a space
      {"Mac \xe2", "Mac \xe2"},
      {"Mac\xc2", "Mac\xc2"},
      {"\xe2\x80", "\xe2\x80"},
      {" \xe2\x80" "Abc", "\xe2\x80" "Abc"},        // the third byte is no continuation byte
      {"\xe2\x80\x8b" "Abc", "\xe2\x80\x8b" "Abc"},  // U+200B is not White_Space
  };
  for (const auto& c : cases) {
    json::Value body;
    ASSERT_NO_THROW(body = redeem_body("123456789", "macOS 14.5 (Mac)", c.name)) << c.name;
    EXPECT_EQ(str_member(body, "device_name"), c.want) << c.name;
    EXPECT_EQ(body.size(), c.want ? 4u : 3u) << c.name;
  }
  EXPECT_FALSE(redeem_body("123456789", "m", std::nullopt).contains("device_name"));
}

}  // namespace
}  // namespace zov_desktop::api
