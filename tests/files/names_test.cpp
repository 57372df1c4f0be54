/*
 * Checks the text rules that transfers rest on: base64 and digests, which request ids and upload
 * names are accepted, and how the names of part files and numbered copies are formed. Most limits
 * are tested on both sides, and lengths are in bytes, not characters. The tests of unique_path()
 * need real files, since its answer depends on which names are taken.
 */
#include "files/names.h"

#include <gtest/gtest.h>

#include "files/codec.h"
#include "fixture.h"

namespace zov_desktop::files::test {
namespace {

TEST(Base64, StrictDecodingRefusesAllButStandardPaddedText) {
  EXPECT_EQ(base64_decode("aGVsbG8="), "hello");
  EXPECT_EQ(base64_decode("aGk="), "hi");
  EXPECT_EQ(base64_decode("aGVs"), "hel");
  EXPECT_EQ(base64_decode(""), "");
  // "aGl=" and "aGVsbG9=" differ from valid text only in bits that the padding leaves unused; a
  // lenient decoder would read them as "hi" and "hello". The rest lack padding, misplace it, hold
  // a foreign character or continue after the end.
  for (const char* bad :
       {"aGVsbG8", "aGk", "aGl=", "aGVsbG9=", "aG=k", "aGVs\n", " aGVs", "aGV*", "a===", "aGVsbG8=aGk="}) {
    EXPECT_FALSE(base64_decode(bad).has_value()) << bad;
  }
  const std::string data = pattern(1000);
  EXPECT_EQ(base64_decode(b64(data)), data);
}

TEST(Digest, EmptyInputAndLowerCaseHex) {
  // Fixed, well-known values, needed because the other tests compute their expected digests with
  // this same helper.
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

// An id has 1 to 64 characters: ASCII letters, digits, "_" and "-". Dots and slashes are out,
// which matters because an id can become part of a file name, as in part_name().
TEST(Names, RequestIds) {
  EXPECT_TRUE(valid_request_id("a"));
  EXPECT_TRUE(valid_request_id("Az09_-"));
  EXPECT_TRUE(valid_request_id(std::string(64, 'x')));
  for (const std::string& bad : {std::string(), std::string(65, 'x'), std::string("a.b"), std::string("a b"),
                                 std::string("\xc3\xa9"), std::string("a/b")}) {
    EXPECT_FALSE(valid_request_id(bad)) << bad;
  }
}

TEST(Names, UploadNames) {
  // The reserved suffix is matched by case, so "a.ZOVPART" is accepted while the lower-case form
  // is refused below.
  for (const std::string& good : {std::string(".hidden"), std::string("a.ZOVPART"), std::string(255, 'n'),
                                  std::string("\xc3\xa9t\xc3\xa9.txt"), std::string("a b.txt")}) {
    EXPECT_TRUE(valid_upload_name(good)) << good;
  }
  for (const std::string& bad :
       {std::string("."), std::string(".."), std::string("a/b"), std::string("a\\b"), std::string("a:b"),
        std::string("a*b"), std::string("a?b"), std::string("a<b"), std::string("a>b"), std::string("a|b"),
        std::string("a\"b"), std::string("a\0b", 3), std::string("name."), std::string("name "),
        std::string("x.zovpart"), std::string(256, 'n'), std::string()}) {
    EXPECT_FALSE(valid_upload_name(bad)) << bad;
  }
}

// The suffix takes 8 bytes: 247 + 8 = 255 still fits in a file name, but 248 + 8 = 256 does not,
// so the id takes the name's place.
TEST(Names, PartFileNamedAfterTheIdFrom248Bytes) {
  EXPECT_EQ(part_name(std::string(247, 'n'), "u1"), std::string(247, 'n') + ".zovpart");
  EXPECT_EQ(part_name(std::string(248, 'n'), "u1"), ".u1.zovpart");
}

// The number goes before the last dot, so only ".gz" counts as the extension of "archive.tar.gz".
// A dot at the very start begins no extension, so ".bashrc" is numbered at its end.
TEST_F(FilesTest, UniquePathNumbersBeforeTheExtension) {
  const std::string folder = root_dir.string();
  EXPECT_EQ(unique_path(folder, "free.txt"), folder + "/free.txt");
  for (const char* name : {"report.pdf", "archive.tar.gz", ".bashrc", "notes"}) write_file(root_dir / name, "x");
  EXPECT_EQ(unique_path(folder, "report.pdf"), folder + "/report (1).pdf");
  EXPECT_EQ(unique_path(folder, "archive.tar.gz"), folder + "/archive.tar (1).gz");
  EXPECT_EQ(unique_path(folder, ".bashrc"), folder + "/.bashrc (1)");
  EXPECT_EQ(unique_path(folder, "notes"), folder + "/notes (1)");
  write_file(root_dir / "report (1).pdf", "x");
  EXPECT_EQ(unique_path(folder, "report.pdf"), folder + "/report (2).pdf");
  // A dangling link is taken too: a final rename never lands on a link.
  fs::create_symlink(base / "nowhere", root_dir / "gone.txt");
  EXPECT_EQ(unique_path(folder, "gone.txt"), folder + "/gone (1).txt");
}

TEST_F(FilesTest, NumberedNamesOfLongNamesFitIn255Bytes) {
  const std::string folder = root_dir.string();
  std::string e_acute;
  for (int i = 0; i < 124; ++i) e_acute += "\xc3\xa9";  // 248 bytes
  struct Case {
    std::string name;
    std::string numbered;
  };
  // The stem gives way to the number and the extension: 255 - 4 for " (1)" - 4 for ".txt" leaves
  // 247 bytes. In the second case byte 247 would split a two-byte character, so the cut falls back
  // to 246. In the last, the extension alone has 254 bytes, so the name is cut to 251 as a whole.
  const Case cases[] = {
      {std::string(248, 'n') + ".txt", std::string(247, 'n') + " (1).txt"},
      {e_acute + ".txt", e_acute.substr(0, 246) + " (1).txt"},  // not inside a character
      {std::string(255, 'n'), std::string(251, 'n') + " (1)"},
      {std::string(251, 'n'), std::string(251, 'n') + " (1)"},
      // No room left by the extension: the whole name is shortened.
      {"a." + std::string(253, 'x'), "a." + std::string(249, 'x') + " (1)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name.size());
    write_file(root_dir / c.name, "x");
    EXPECT_EQ(unique_path(folder, c.name), folder + "/" + c.numbered);
    EXPECT_LE(c.numbered.size(), 255u);
  }
  // With the shortened name taken as well, counting goes on from the same 247-byte stem.
  write_file(root_dir / cases[0].numbered, "x");
  EXPECT_EQ(unique_path(folder, cases[0].name), folder + "/" + std::string(247, 'n') + " (2).txt");
}

}  // namespace
}  // namespace zov_desktop::files::test
