#include "platform/clipboard/x11/latin1.h"

#include <gtest/gtest.h>

namespace zov_desktop::platform::clipboard::x11 {
namespace {

TEST(Latin1, ConvertsBothWays) {
  EXPECT_EQ(latin1_to_utf8("caf\xe9 \xff"), "caf\xc3\xa9 \xc3\xbf");
  EXPECT_EQ(utf8_to_latin1("caf\xc3\xa9 \xc3\xbf"), "caf\xe9 \xff");
  EXPECT_EQ(utf8_to_latin1(latin1_to_utf8(std::string("\x00\x7f\x80\xa0", 4))), std::string("\x00\x7f\x80\xa0", 4));
}

TEST(Latin1, UnrepresentableAndInvalidBecomeQuestionMarks) {
  // Hebrew alef, an emoji, a stray continuation byte, a cut sequence, an
  // overlong slash and an encoded surrogate.
  EXPECT_EQ(utf8_to_latin1("\xd7\x90|\xf0\x9f\x98\x80|\x80|\xe2\x82"), "?|?|?|??");
  EXPECT_EQ(utf8_to_latin1("\xc0\xaf"), "??");
  EXPECT_EQ(utf8_to_latin1("\xed\xa0\x80"), "???");
}

}  // namespace
}  // namespace zov_desktop::platform::clipboard::x11
