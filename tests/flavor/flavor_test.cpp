/*
 * Checks what each flavor allows and reports: the relay addresses it accepts, its names and the
 * base address of the API. A table pairs each address with the answers expected from Prod and
 * Local, and the parameterized test asks all three flavors about it. The API base exists only for
 * Prod; the other flavors end the process when asked, so they are covered by death tests.
 */
#include "flavor/flavor.h"

#include <string>

#include <gtest/gtest.h>

namespace zov_desktop::flavor {
namespace {

// There is no column for Staging, because it must always answer as Prod does.
struct UrlCase {
  std::string url;
  bool prod;
  bool local;
};

class RepeaterAllowed : public testing::TestWithParam<UrlCase> {};

TEST_P(RepeaterAllowed, AnswersPerFlavor) {
  const auto& c = GetParam();
  EXPECT_EQ(Flavor(Flavor::Prod).repeater_allowed(c.url), c.prod) << c.url;
  EXPECT_EQ(Flavor(Flavor::Staging).repeater_allowed(c.url), c.prod) << c.url;
  EXPECT_EQ(Flavor(Flavor::Local).repeater_allowed(c.url), c.local) << c.url;
}

// Pads the path with "a". The start is 20 characters long, so of_length(512) adds 492 of them.
std::string of_length(std::size_t n) {
  std::string url = "wss://relay.example/";
  url.resize(n, 'a');
  return url;
}

INSTANTIATE_TEST_SUITE_P(
    Table, RepeaterAllowed,
    testing::Values(UrlCase{"wss://relay.example/ws", true, true},
                    UrlCase{"WSS://Relay.Example:8443/ws?x=1#frag", true, true},
                    UrlCase{"ws://relay.example/ws", false, true}, UrlCase{"WS://relay.example", false, true},
                    UrlCase{"https://relay.example/", false, false}, UrlCase{"relay.example", false, false},
                    UrlCase{"", false, false}, UrlCase{"wss://", false, false}, UrlCase{"ws://", false, false},
                    UrlCase{"wss:/", false, false}, UrlCase{"wss:///path", false, false},
                    UrlCase{"wss://?q", false, false}, UrlCase{"wss://#f", false, false},
                    UrlCase{"wss://a", true, true}, UrlCase{"wss://user:pw@relay.example/", false, false},
                    UrlCase{"wss://relay.example@/", false, false}, UrlCase{"wss://re_lay.example/", false, false},
                    UrlCase{"wss://re%6Cay.example/", false, false}, UrlCase{"wss://relay .example/", false, false},
                    UrlCase{"wss://[::1]:9000/", true, true}, UrlCase{"wss://relay.example/\xd7\x90", true, true},
                    UrlCase{"wss://r\xc3\xa9lay.example/", false, false},
                    UrlCase{"wss://relay.example/a@b", true, true}, UrlCase{of_length(512), true, true},
                    UrlCase{of_length(513), false, false}));

TEST(Flavor, NamesAndBase) {
  EXPECT_EQ(Flavor(Flavor::Prod).debug_name(), "Prod");
  EXPECT_EQ(Flavor(Flavor::Staging).debug_name(), "Staging");
  EXPECT_EQ(Flavor(Flavor::Local).debug_name(), "Local");
  EXPECT_EQ(kBuild.page_name(), "prod");
  const std::string base = Flavor(Flavor::Prod).api_base();
  // Searching backwards from position 0 can match only at the very start, so this tests the
  // prefix.
  EXPECT_EQ(base.rfind("https://", 0), 0u);
  EXPECT_TRUE(base.ends_with("/api"));
  EXPECT_FALSE(base.ends_with("//api"));
}

TEST(FlavorDeathTest, ApiBaseStopsForOtherFlavors) {
  // This style starts the test program afresh for each death check instead of going on in a forked
  // copy.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The middle part of the pattern also matches line breaks, so the flavor's name may come on a
  // later line than the message.
  EXPECT_DEATH(Flavor(Flavor::Staging).api_base(), "this build talks only to its own server(.|\n)*Staging");
  EXPECT_DEATH(Flavor(Flavor::Local).api_base(), "this build talks only to its own server(.|\n)*Local");
}

}  // namespace
}  // namespace zov_desktop::flavor
