/*
 * Checks how the file operations turn a requested relative path into a real one. The first tests
 * cover the string rules for splitting, naming and containment. The fixture tests then build a
 * small tree whose links stay inside the root, leave it or lead nowhere, and compare resolve(),
 * which follows links, with resolve_entry(), which leaves the last component as it is. Failures
 * are matched by code, so a refused path and a missing one must stay distinct.
 */
#include "fileops/root.h"

#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileops/utf8.h"
#include "tree_fixture.h"

namespace zov_desktop::fileops {
namespace {

using test::TreeTest;
namespace fs = std::filesystem;

TEST(FileopsSplitPath, Rules) {
  struct Case {
    std::string path;
    std::vector<std::string> components;  // empty with refused = true: refused
    bool refused;
  };
  const std::string name_1024(1024, 'a');
  const std::string name_1025(1025, 'a');
  // The empty path is valid and gives no components; it names the root itself. Empty, "." and ".."
  // components are refused, not normalised, so "Users/../etc" fails although it could be reduced
  // to "etc". The NUL case passes its length, 3, because a bare literal would stop at the NUL and
  // test just "a".
  const std::vector<Case> cases = {
      {"", {}, false},
      {"Users", {"Users"}, false},
      {"Users/me/a b", {"Users", "me", "a b"}, false},
      {"...a/x", {"...a", "x"}, false},
      {name_1024, {name_1024}, false},
      {name_1025, {}, true},
      {"/Users", {}, true},
      {"Users/", {}, true},
      {"/", {}, true},
      {"Users//me", {}, true},
      {"Users/./me", {}, true},
      {"Users/../etc", {}, true},
      {".", {}, true},
      {"..", {}, true},
      {"a\\b", {}, true},
      {std::string("a\0b", 3), {}, true},
  };
  for (const auto& c : cases) {
    const auto split = split_path(c.path);
    if (c.refused) {
      // ASSERT rather than EXPECT: the error may be read only when the split has failed.
      ASSERT_FALSE(split) << c.path;
      EXPECT_EQ(split.error().code, Code::FilePathRefused);
    } else {
      ASSERT_TRUE(split) << c.path;
      EXPECT_EQ(*split, c.components);
    }
  }
}

// A new name is a single component of 1 to 255 bytes. Colon and backslash pass here, whereas
// split_path refuses a backslash.
TEST(FileopsValidNewName, Rules) {
  EXPECT_FALSE(valid_new_name(""));
  EXPECT_FALSE(valid_new_name("."));
  EXPECT_FALSE(valid_new_name(".."));
  EXPECT_FALSE(valid_new_name("a/b"));
  EXPECT_FALSE(valid_new_name(std::string("a\0b", 3)));
  EXPECT_TRUE(valid_new_name(std::string(255, 'x')));
  EXPECT_FALSE(valid_new_name(std::string(256, 'x')));
  EXPECT_TRUE(valid_new_name("c:d"));
  EXPECT_TRUE(valid_new_name("c\\d"));
  EXPECT_TRUE(valid_new_name("...a"));
}

TEST(FileopsPathWithin, ComparesWholeComponents) {
  EXPECT_TRUE(path_within("/data/ab", "/data/ab"));
  EXPECT_TRUE(path_within("/data/ab/c", "/data/ab"));
  EXPECT_TRUE(path_within("/data/ab/c", "/data/ab/"));
  // The shared text "/data/ab" is followed by "c", not by a slash, so this is another folder.
  EXPECT_FALSE(path_within("/data/abc", "/data/ab"));
  // "/" already ends in the separator, so a check that appended one would look for "//" and fail.
  EXPECT_TRUE(path_within("/anything", "/"));
}

TEST(FileopsFileSystemRoot, ResolvesFromSlash) {
  const Root root = Root::file_system();
  EXPECT_EQ(root.resolve("").value(), "/");
  EXPECT_EQ(root.resolve("tmp").value(), fs::canonical("/tmp").string());
  EXPECT_EQ(root.resolve("no-such-entry-here/x").error().code, Code::FileNotFound);
  EXPECT_EQ(root.resolve("/tmp").error().code, Code::FilePathRefused);
  // An entry needs a last component to keep, and the empty path has none.
  EXPECT_EQ(resolve_entry(root, "").error().code, Code::FilePathRefused);
  EXPECT_FALSE(root.drives().has_value());
}

class FileopsResolveTest : public TreeTest {
 protected:
  void SetUp() override {
    // The base class creates root_dir, so it has to run before anything is added below it.
    TreeTest::SetUp();
    fs::create_directories(root_dir / "docs" / "sub");
    test::write_file(root_dir / "docs" / "a.txt", "a");
    fs::create_directory_symlink(root_dir / "docs", root_dir / "docs-link");
    fs::create_symlink(outside, root_dir / "out");
    fs::create_symlink(root_dir / "missing", root_dir / "dangling");
    // A sibling whose name begins with the root's name.
    fs::create_directory(root_dir.string() + "x");
    fs::create_symlink(root_dir.string() + "x", root_dir / "sibling");
  }
  void TearDown() override {
    fs::remove(root_dir.string() + "x");
    TreeTest::TearDown();
  }
  // resolve() answers with canonical paths, so the expected ones are made canonical too; otherwise
  // they would differ wherever /tmp is itself a link.
  std::string real(const fs::path& p) { return fs::canonical(p).string(); }
};

TEST_F(FileopsResolveTest, FollowsLinksInsideTheRootOnly) {
  const Root r = root();
  EXPECT_EQ(r.resolve("").value(), real(root_dir));
  EXPECT_EQ(r.resolve("docs/a.txt").value(), real(root_dir / "docs" / "a.txt"));
  EXPECT_EQ(r.resolve("docs-link/sub").value(), real(root_dir / "docs" / "sub"));
  EXPECT_EQ(r.resolve("out").error().code, Code::FilePathRefused);
  EXPECT_EQ(r.resolve("out/keep.txt").error().code, Code::FilePathRefused);
  // The link leads to a path ending in "rootx", which a bare prefix comparison with "root" would
  // let through.
  EXPECT_EQ(r.resolve("sibling").error().code, Code::FilePathRefused);
  EXPECT_EQ(r.resolve("dangling").error().code, Code::FileNotFound);
  // a.txt is a file, so nothing can lie below it; that counts as not found, not as refused.
  EXPECT_EQ(r.resolve("docs/a.txt/x").error().code, Code::FileNotFound);
  // Refused for its spelling, even though it would end inside the root.
  EXPECT_EQ(r.resolve("docs/../docs").error().code, Code::FilePathRefused);
}

// The parent is resolved through links and must lie inside the root; the last name is then
// appended unresolved. So "out" is accepted although its target is outside, because the link
// itself lies in the root, while "out/keep.txt" is refused because there the link is the parent.
TEST_F(FileopsResolveTest, EntryKeepsItsLastComponent) {
  const Root r = root();
  const std::string folder = real(root_dir);
  EXPECT_EQ(resolve_entry(r, "docs-link").value(), folder + "/docs-link");
  EXPECT_EQ(resolve_entry(r, "out").value(), folder + "/out");
  // The link exists even though its target does not, and that is enough for an entry.
  EXPECT_EQ(resolve_entry(r, "dangling").value(), folder + "/dangling");
  EXPECT_EQ(resolve_entry(r, "docs-link/a.txt").value(), real(root_dir / "docs") + "/a.txt");
  EXPECT_EQ(resolve_entry(r, "docs/none").error().code, Code::FileNotFound);
  EXPECT_EQ(resolve_entry(r, "nofolder/a.txt").error().code, Code::FileNotFound);
  EXPECT_EQ(resolve_entry(r, "out/keep.txt").error().code, Code::FilePathRefused);
  EXPECT_EQ(resolve_entry(r, "").error().code, Code::FilePathRefused);
  EXPECT_EQ(resolve_entry(r, "docs/").error().code, Code::FilePathRefused);
}

TEST_F(FileopsResolveTest, MissingBaseIsReadFailedForEveryPath) {
  const Root r = Root::folder((root_dir / "gone").string());
  EXPECT_EQ(r.resolve("").error().code, Code::FileReadFailed);
  EXPECT_EQ(r.resolve("docs").error().code, Code::FileReadFailed);
  EXPECT_EQ(resolve_entry(r, "docs").error().code, Code::FileReadFailed);
  // A malformed path is refused even when the base is missing, so the spelling error takes
  // precedence.
  EXPECT_EQ(r.resolve("a//b").error().code, Code::FilePathRefused);
}

// Drive roots are named "C:\": here they are folders of that name in the
// working folder.
TEST_F(FileopsResolveTest, DriveLetters) {
  // The drive folders are found relative to the working folder, which belongs to the whole
  // process, so it is put back at the end for later tests.
  const fs::path previous = fs::current_path();
  fs::current_path(root_dir);
  fs::create_directories(root_dir / "C:\\" / "Windows");
  // A lower-case folder that drives() below must leave out of its list.
  fs::create_directory(root_dir / "q:\\");

  const Root r = Root::drive_letters();
  EXPECT_EQ(r.resolve("C:/Windows").value(), real(root_dir / "C:\\" / "Windows"));
  EXPECT_EQ(r.resolve("C:").value(), real(root_dir / "C:\\"));
  EXPECT_EQ(r.resolve("D:").error().code, Code::FileNotFound);
  EXPECT_EQ(r.resolve("1:/x").error().code, Code::FilePathRefused);
  EXPECT_EQ(r.resolve("C").error().code, Code::FilePathRefused);
  // With drive letters there is no single base folder, so the empty path names nothing here,
  // unlike with the other roots.
  EXPECT_EQ(r.resolve("").error().code, Code::FilePathRefused);
  EXPECT_EQ(resolve_entry(r, "C:").error().code, Code::FilePathRefused);
  EXPECT_EQ(resolve_entry(r, "C:/Windows").value(), real(root_dir / "C:\\") + "/Windows");
  EXPECT_EQ(r.drives().value(), std::vector<std::string>{"C:"});
  fs::current_path(previous);
}

TEST(FileopsUtf8Lossy, ReplacesEachInvalidSequence) {
  EXPECT_EQ(to_utf8_lossy("plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"), "plain \xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  // The literals are split before "b" because a hex escape would otherwise take it as another
  // digit.
  EXPECT_EQ(to_utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(to_utf8_lossy("\xE2\x82"), "\xEF\xBF\xBD");           // cut short: one
  EXPECT_EQ(to_utf8_lossy("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate
  EXPECT_EQ(to_utf8_lossy("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");  // overlong
}

}  // namespace
}  // namespace zov_desktop::fileops
