/*
 * Pins the exact spelling is_uuid and is_ticket accept, including near misses that differ by one
 * character.
 */
#include "protocol/ids.h"

#include <string>

#include <gtest/gtest.h>

namespace zov_desktop::protocol {
namespace {

TEST(Ids, Uuid) {
  EXPECT_TRUE(is_uuid("0f8fad5b-d9cb-469f-a165-70867728950e"));
  EXPECT_TRUE(is_uuid("0F8FAD5B-D9CB-469F-A165-70867728950E"));
  EXPECT_FALSE(is_uuid("{0f8fad5b-d9cb-469f-a165-70867728950e}"));
  EXPECT_FALSE(is_uuid("0f8fad5bd9cb469fa16570867728950e"));
  EXPECT_FALSE(is_uuid("0f8fad5b-d9cb-469f-a165-70867728950g"));
  EXPECT_FALSE(is_uuid("0f8fad5b-d9cb-469f-a165-70867728950"));
  // Still 36 characters with four hyphens, but the first is one place late, so a check of length
  // and alphabet alone would let it through.
  EXPECT_FALSE(is_uuid("0f8fad5bd-9cb-469f-a165-70867728950e"));
  EXPECT_FALSE(is_uuid(""));
}

TEST(Ids, Ticket) {
  const std::string good = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJ0123-_9";
  ASSERT_EQ(good.size(), 43u);
  EXPECT_TRUE(is_ticket(good));
  EXPECT_FALSE(is_ticket(good + "a"));
  EXPECT_FALSE(is_ticket(good.substr(1)));
  // Plus, slash and equals belong to ordinary base64; a ticket uses the URL-safe letters without
  // padding.
  for (const char bad : {'+', '/', '=', ' ', '.'}) {
    std::string t = good;
    t[5] = bad;
    EXPECT_FALSE(is_ticket(t)) << bad;
  }
}

}  // namespace
}  // namespace zov_desktop::protocol
