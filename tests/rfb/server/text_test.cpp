#include "rfb/server/text.h"

#include <gtest/gtest.h>

#include "rfb/server/error.h"

namespace zov_desktop::rfb::server {
namespace {

std::string lossy(std::string_view s) {
  return lossy_utf8({reinterpret_cast<const unsigned char*>(s.data()), s.size()});
}

TEST(RfbText, LossyUtf8ReplacesEachMaximalInvalidPart) {
  EXPECT_EQ(lossy("RFB 003.008\n"), "RFB 003.008\n");
  EXPECT_EQ(lossy("a\xc3\xa9z"), "a\xc3\xa9z");
  EXPECT_EQ(lossy("a\xffz"), "a\xef\xbf\xbdz");
  // A truncated three-byte sequence is one maximal part: one replacement.
  EXPECT_EQ(lossy("a\xe2\x82z"), "a\xef\xbf\xbdz");
  EXPECT_EQ(lossy("\xe2\x82"), "\xef\xbf\xbd");
  // Overlong and surrogate forms are invalid from their first byte.
  EXPECT_EQ(lossy("\xc0\xaf"), "\xef\xbf\xbd\xef\xbf\xbd");
  EXPECT_EQ(lossy("\xed\xa0\x80"), "\xef\xbf\xbd\xef\xbf\xbd\xef\xbf\xbd");
}

TEST(RfbText, QuotedEscapesControlsAndQuotes) {
  EXPECT_EQ(quoted("RFB 004.001\n"), "\"RFB 004.001\\n\"");
  EXPECT_EQ(quoted("a\"b\\c\t\r"), "\"a\\\"b\\\\c\\t\\r\"");
  EXPECT_EQ(quoted(std::string_view("\x01\x7f\0", 3)), "\"\\u{1}\\u{7f}\\0\"");
  EXPECT_EQ(quoted("\xc2\x85\xc3\xa9"), "\"\\u{85}\xc3\xa9\"");
}

TEST(RfbError, DisplayTexts) {
  EXPECT_EQ(RfbError::bad_version("RFB 004.001\n").display(),
            "unsupported RFB version \"RFB 004.001\\n\"");
  EXPECT_EQ(RfbError::security(2).display(), "viewer chose security type 2");
  EXPECT_EQ(RfbError::pixel_format().display(), "unsupported pixel format");
  EXPECT_EQ(RfbError::unknown_message(150).display(), "unknown client message type 150");
  EXPECT_EQ(RfbError::too_large().display(), "message too large");
}

}  // namespace
}  // namespace zov_desktop::rfb::server
