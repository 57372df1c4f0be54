#include "clipboard/update.h"

#include <gtest/gtest.h>

#include "clipboard/last_seen.h"

namespace zov_desktop::clipboard {
namespace {

TEST(CutAtCharacter, KeepsWholeCharacters) {
  struct Case {
    std::string text;
    std::size_t max;
    std::size_t want;
  };
  const std::string alef = "\xd7\x90";          // 2 bytes
  const std::string euro = "\xe2\x82\xac";      // 3 bytes
  const std::string grin = "\xf0\x9f\x98\x80";  // 4 bytes
  const Case cases[] = {
      {"abc", 3, 3},         {"abcd", 3, 3},          {"", 0, 0},
      {"a" + alef, 2, 1},    {"a" + alef, 3, 3},      {"a" + euro, 2, 1},
      {"a" + euro, 3, 1},    {"a" + grin, 4, 1},      {"a" + grin + "b", 5, 5},
      {alef + alef, 3, 2},   {grin, 3, 0},            {"a\x80\x80\x80\x80", 3, 3},  // not a character: cut as bytes
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cut_at_character(c.text, c.max).size(), c.want) << c.text << " / " << c.max;
  }
}

TEST(Update, CutsAt65536Bytes) {
  EXPECT_EQ(json::write(update("hi")), R"({"t":"clipboard.update","text":"hi"})");
  EXPECT_EQ(json::write(update("")), R"({"t":"clipboard.update","text":""})");

  const std::string ascii(70000, 'x');
  EXPECT_EQ(update(ascii)["text"].get<std::string>().size(), 65536u);
  // Byte 65,537 is the second byte of a two-byte character that starts at
  // byte 65,536: the cut moves back before it.
  std::string split(65535, 'x');
  while (split.size() < 70000) split += "\xd7\x90";
  const std::string text = update(split)["text"].get<std::string>();
  EXPECT_EQ(text.size(), 65535u);
  EXPECT_EQ(text, split.substr(0, 65535));
  const std::string exact(65536, 'y');
  EXPECT_EQ(update(exact)["text"].get<std::string>(), exact);
}

TEST(LastSeen, ComparesByLengthAndBytes) {
  LastSeen seen;
  EXPECT_TRUE(seen.replace_if_changed("a"));
  EXPECT_FALSE(seen.replace_if_changed("a"));
  EXPECT_TRUE(seen.replace_if_changed(std::string("a\0", 2)));
  EXPECT_TRUE(seen.replace_if_changed(""));
  EXPECT_FALSE(seen.replace_if_changed(""));
  seen.set("relay");
  EXPECT_EQ(seen.get(), "relay");
  EXPECT_FALSE(seen.replace_if_changed("relay"));
}

// A pasteboard read that began before the relay's text arrived may hold the
// old text; it must neither be reported nor replace the relay's text, or the
// relay's text would come back as a change on the next pass.
TEST(LastSeen, AReadOvertakenByTheRelayChangesNothing) {
  LastSeen seen("old");
  const auto before = seen.generation();
  seen.set("relay");
  EXPECT_FALSE(seen.replace_if_changed("local", before));
  EXPECT_EQ(seen.get(), "relay");
  EXPECT_FALSE(seen.replace_if_changed("relay", seen.generation()));
  EXPECT_TRUE(seen.replace_if_changed("local", seen.generation()));
  EXPECT_EQ(seen.get(), "local");
}

}  // namespace
}  // namespace zov_desktop::clipboard
