/*
 * Sends JSON requests to make, rename, delete, move and copy entries in a real temporary tree,
 * then compares both the answer and what is on disk afterwards. The number in an answer counts
 * entries, and an error may carry one too when part of the work was done. ScopedSeam installs a
 * callback that the operations call at points such as Commit, Descend and Block; the tests use it
 * to record the order of work, change the tree or raise the shared cancel flag midway. Several
 * cases hold two reasons for refusal at once, and so fix which check comes first.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "fileops/copy.h"
#include "fileops/outcome.h"
#include "tree_fixture.h"

namespace zov_desktop::fileops {
namespace {

namespace fs = std::filesystem;
using test::present;
using test::read_file;
using test::ScopedSeam;
using test::TreeTest;
using test::write_file;

TEST(FileopsResult, Messages) {
  // The texts are compared whole, so the members must come out in alphabetical order and without
  // spaces.
  EXPECT_EQ(json::write(result("r1", Ok{3})), R"({"done":3,"id":"r1","ok":true,"t":"file.op.result"})");
  EXPECT_EQ(json::write(result("", Err{Code::TransferBusy, 0})),
            R"({"done":0,"error":"TRANSFER_BUSY","id":"","ok":false,"t":"file.op.result"})");
  EXPECT_EQ(Error{Code::Exists}.display(), "EXISTS: the target exists");
}

using FileopsRequests = TreeTest;

TEST_F(FileopsRequests, CancelledBeforeAnythingElse) {
  cancel = true;
  write_file(root_dir / "f", "x");
  // One request carries the members of all these kinds. Even the unknown "file.nothing" answers
  // CANCELLED, so the flag is looked at before the kind.
  for (const char* kind : {"file.mkdir", "file.delete", "file.copy", "file.nothing"}) {
    EXPECT_EQ(op({{"t", kind}, {"path", "f"}, {"name", "g"}, {"from", "f"}, {"to", ""}}), err("CANCELLED")) << kind;
  }
  EXPECT_EQ(run(root(), json::Value::object(), cancel), result("", Err{Code::Cancelled, 0}));
  EXPECT_TRUE(present(root_dir / "f"));
}

TEST_F(FileopsRequests, UnknownKindsAndIds) {
  EXPECT_EQ(op({{"t", "file.list"}, {"path", ""}}), err("UNSUPPORTED"));
  EXPECT_EQ(op({{"path", ""}}), err("UNSUPPORTED"));
  // An id that is not a string is answered as an empty one, but the folder is still made.
  EXPECT_EQ(run(root(), {{"t", "file.mkdir"}, {"id", 7}, {"path", ""}, {"name", "d"}}, cancel), result("", Ok{1}));
  // A request that is not an object gets a regular answer too.
  EXPECT_EQ(run(root(), json::Value::array(), cancel), result("", Err{Code::Unsupported, 0}));
}

TEST_F(FileopsRequests, MissingOrMistypedMembersAreRefused) {
  // An empty path names the root. It is valid as the place to create in or move to, but refused as
  // the entry to rename, delete or move. A missing "to" is therefore refused and not read as the
  // root.
  const std::vector<json::Value> requests = {
      {{"t", "file.mkdir"}, {"name", "d"}},
      {{"t", "file.mkdir"}, {"path", ""}},
      {{"t", "file.mkdir"}, {"path", 1}, {"name", "d"}},
      {{"t", "file.rename"}, {"path", "f"}},
      {{"t", "file.rename"}, {"path", "f"}, {"name", nullptr}},
      {{"t", "file.rename"}, {"path", ""}, {"name", "g"}},
      {{"t", "file.delete"}},
      {{"t", "file.delete"}, {"path", ""}},
      {{"t", "file.move"}, {"from", "f"}},
      {{"t", "file.move"}, {"from", ""}, {"to", ""}},
      {{"t", "file.copy"}, {"to", ""}},
      {{"t", "file.copy"}, {"from", "f"}, {"to", false}},
  };
  // "f" exists, so no refusal below can come from a missing source. The snapshot afterwards shows
  // that it is still the only entry.
  write_file(root_dir / "f", "x");
  for (const auto& request : requests) EXPECT_EQ(op(request), err("FILE_PATH_REFUSED")) << request.dump();
  EXPECT_EQ(test::snapshot(root_dir).size(), 1u);
}

using FileopsMakeFolder = TreeTest;

TEST_F(FileopsMakeFolder, CreatesOnceInAFolder) {
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", ""}, {"name", "d"}}), ok(1));
  EXPECT_TRUE(fs::is_directory(root_dir / "d"));
  // Colon and backslash are ordinary characters in a Linux name; only the slash separates.
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", "d"}, {"name", "e:f\\g"}}), ok(1));
  EXPECT_TRUE(fs::is_directory(root_dir / "d" / "e:f\\g"));

  write_file(root_dir / "file", "x");
  fs::create_symlink(root_dir / "none", root_dir / "dangling");
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", ""}, {"name", "d"}}), err("EXISTS"));
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", ""}, {"name", "file"}}), err("EXISTS"));
  // A dangling link occupies its name although nothing is behind it.
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", ""}, {"name", "dangling"}}), err("EXISTS"));
  // A parent that is a file gets the same answer as a parent that does not exist.
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", "file"}, {"name", "x"}}), err("FILE_NOT_FOUND"));
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", "none"}, {"name", "x"}}), err("FILE_NOT_FOUND"));
  EXPECT_EQ(read_file(root_dir / "file"), "x");
}

TEST_F(FileopsMakeFolder, NameAndLengthRules) {
  for (const char* name : {"", ".", "..", "a/b"}) {
    EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", ""}, {"name", name}}), err("FILE_PATH_REFUSED")) << name;
  }
  // The limit for one name is 255 bytes, and it is inclusive.
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", ""}, {"name", std::string(256, 'n')}}), err("FILE_PATH_REFUSED"));
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", ""}, {"name", std::string(255, 'n')}}), ok(1));
  // The new entry's viewer path: 1024 bytes pass the rule (and then miss the
  // folder), 1025 are refused.
  const std::string folder(1024 - 1 - 10, 'p');
  // 1013 bytes of folder, a slash and 10 bytes of name make 1024. The folder is one name far above
  // 255 bytes, so it cannot exist and the lookup misses; the next request has one byte more.
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", folder}, {"name", std::string(10, 'n')}}), err("FILE_NOT_FOUND"));
  EXPECT_EQ(op({{"t", "file.mkdir"}, {"path", folder}, {"name", std::string(11, 'n')}}), err("FILE_PATH_REFUSED"));
}

using FileopsRename = TreeTest;

TEST_F(FileopsRename, RenamesInPlaceWithoutReplacing) {
  write_file(root_dir / "a", "A");
  write_file(root_dir / "b", "B");
  // Renaming to the same name succeeds with a count of 0, as nothing changes. It must not be taken
  // for a clash with itself.
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "a"}, {"name", "a"}}), ok(0));
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "a"}, {"name", "b"}}), err("EXISTS"));
  EXPECT_EQ(read_file(root_dir / "a"), "A");
  EXPECT_EQ(read_file(root_dir / "b"), "B");
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "a"}, {"name", "c"}}), ok(1));
  EXPECT_FALSE(present(root_dir / "a"));
  EXPECT_EQ(read_file(root_dir / "c"), "A");
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "a"}, {"name", "d"}}), err("FILE_NOT_FOUND"));
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "c"}, {"name", "x/y"}}), err("FILE_PATH_REFUSED"));

  // A link is renamed, not what it points to.
  fs::create_symlink(outside, root_dir / "link");
  // The link points outside the root, yet it may be renamed, because the last part of the path is
  // not followed.
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "link"}, {"name", "link2"}}), ok(1));
  EXPECT_TRUE(fs::is_symlink(root_dir / "link2"));
}

TEST_F(FileopsRename, OtherNamesOfTheSameFileAreExisting) {
  write_file(root_dir / "foo", "data");
  // Hard links share one inode, so comparing inodes alone cannot tell a change of case from a
  // second entry. This needs a case-sensitive volume, where "Foo" and "foo" can both exist.
  fs::create_hard_link(root_dir / "foo", root_dir / "Foo");
  fs::create_hard_link(root_dir / "foo", root_dir / "bar");
  const auto before = test::snapshot(root_dir);
  // Not a change of case: an existing entry.
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "foo"}, {"name", "bar"}}), err("EXISTS"));
  // A change of case onto a separate link: the second step meets it, and
  // the entry goes back to its name.
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "foo"}, {"name", "Foo"}}), err("EXISTS"));
  // An equal snapshot shows that "foo" came back after the failed second step and that no
  // temporary name was left.
  EXPECT_EQ(test::snapshot(root_dir), before);
}

TEST_F(FileopsRename, CaseOnlyChangePassesThroughTemporaryName) {
  // A case-insensitive volume is played by a second link that goes away
  // once the entry has left its old name.
  write_file(root_dir / "foo", "data");
  // Both names lead to the same inode, just as a lookup of "FOO" would find "foo" on a
  // case-insensitive volume.
  fs::create_hard_link(root_dir / "foo", root_dir / "FOO");
  std::vector<std::string> commits;
  ScopedSeam seam([&](Seam s, std::string_view name) {
    if (s != Seam::Commit) return;
    commits.emplace_back(name);
    // The seam runs before the rename it announces, so "FOO" is free by the time the second step
    // needs it. The first step, to the temporary name, passes untouched.
    if (name == "FOO") fs::remove(root_dir / "FOO");
  });
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", "foo"}, {"name", "FOO"}}), ok(1));
  const std::string temporary = "." + std::to_string(::getpid()) + ".zovrename";
  // Two commits for one request, but the answer above still counts one entry.
  EXPECT_EQ(commits, (std::vector<std::string>{temporary, "FOO"}));
  EXPECT_EQ(read_file(root_dir / "FOO"), "data");
  EXPECT_FALSE(present(root_dir / "foo"));
  EXPECT_FALSE(present(root_dir / temporary));
}

TEST_F(FileopsRename, LengthOfTheRenamedPath) {
  const std::string folder(1024 - 1 - 10, 'p');
  // The length rule applies to the path after the rename: 1013 + 1 + 10 = 1024 passes, and only
  // then is the source found missing. With 11 bytes of name the result would be 1025.
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", folder + "/x"}, {"name", std::string(10, 'n')}}),
            err("FILE_NOT_FOUND"));
  EXPECT_EQ(op({{"t", "file.rename"}, {"path", folder + "/x"}, {"name", std::string(11, 'n')}}),
            err("FILE_PATH_REFUSED"));
}

using FileopsDelete = TreeTest;

TEST_F(FileopsDelete, RemovesTreesAndCountsEntries) {
  fs::create_directories(root_dir / "d" / "sub");
  write_file(root_dir / "d" / "a", "a");
  write_file(root_dir / "d" / "sub" / "b", "b");
  fs::create_symlink(outside / "folder", root_dir / "d" / "sub" / "into-outside");
  // Five entries: "d", "a", "sub", "b" and the link. The link counts as one, and what lies behind
  // it is neither counted nor removed.
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "d"}}), ok(5));
  EXPECT_FALSE(present(root_dir / "d"));

  write_file(root_dir / "f", "x");
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "f"}}), ok(1));
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "f"}}), err("FILE_NOT_FOUND"));
  // "f" is already gone, so this answer shows that the trailing slash is refused before anything
  // is looked up.
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "f/"}}), err("FILE_PATH_REFUSED"));
}

TEST_F(FileopsDelete, LinkToAFolderRemovesOnlyTheLink) {
  fs::create_directory(root_dir / "real");
  write_file(root_dir / "real" / "x", "x");
  fs::create_directory_symlink(root_dir / "real", root_dir / "link");
  EXPECT_EQ(op({{"t", "file.delete"}, {"path", "link"}}), ok(1));
  EXPECT_FALSE(present(root_dir / "link"));
  EXPECT_EQ(read_file(root_dir / "real" / "x"), "x");
}

TEST_F(FileopsDelete, CancelledMidwayReportsWhatWasRemoved) {
  // Seven entries in all: "d", "a", "b", "c", "sub", "x" and "y".
  fs::create_directories(root_dir / "d" / "sub");
  for (const char* name : {"a", "b", "c"}) write_file(root_dir / "d" / name, name);
  for (const char* name : {"x", "y"}) write_file(root_dir / "d" / "sub" / name, name);
  ScopedSeam seam([&](Seam s, std::string_view name) {
    // The flag goes up as the walk is about to enter "sub", so "x" and "y" must both survive.
    if (s == Seam::Descend && name == "sub") cancel = true;
  });
  const auto outcome = op({{"t", "file.delete"}, {"path", "d"}});
  EXPECT_EQ(outcome["error"], "CANCELLED");
  // The listing order decides how many files of "d" went before "sub".
  const std::size_t left = test::snapshot(root_dir / "d").size() + 1;
  // The snapshot leaves out "d" itself, hence the added one. If "a" and "b" went first, then "c",
  // "sub", "x", "y" and "d" are left, and done is 7 - 5 = 2.
  EXPECT_EQ(outcome["done"].get<std::uint64_t>(), 7 - left);
  EXPECT_TRUE(present(root_dir / "d" / "sub" / "x"));
  EXPECT_TRUE(present(root_dir / "d" / "sub" / "y"));
}

using FileopsMove = TreeTest;

TEST_F(FileopsMove, MovesWithOneRename) {
  fs::create_directories(root_dir / "from" / "tree");
  write_file(root_dir / "from" / "tree" / "f", "f");
  fs::create_directory(root_dir / "to");
  // The tree holds a file as well, but a move is one rename and counts as one, unlike a delete or
  // a copy.
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "from/tree"}, {"to", "to"}}), ok(1));
  EXPECT_EQ(read_file(root_dir / "to" / "tree" / "f"), "f");
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "to/tree/f"}, {"to", ""}}), ok(1));
  EXPECT_EQ(read_file(root_dir / "f"), "f");
  fs::create_symlink(outside, root_dir / "link");
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "link"}, {"to", "to"}}), ok(1));
  EXPECT_TRUE(fs::is_symlink(root_dir / "to" / "link"));
}

TEST_F(FileopsMove, RefusalsAndOverwrite) {
  fs::create_directories(root_dir / "dir" / "sub");
  fs::create_directory(root_dir / "to");
  fs::create_directory(root_dir / "to" / "dir");
  write_file(root_dir / "file", "new");
  write_file(root_dir / "to" / "file", "old");
  fs::create_symlink(outside, root_dir / "out");

  // A folder cannot go into itself or below itself.
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "dir"}, {"to", "dir/sub"}}), err("FILE_PATH_REFUSED"));
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "dir"}, {"to", "dir"}}), err("FILE_PATH_REFUSED"));
  // Moving an entry into the folder it is already in is a clash, whereas renaming it to its own
  // name succeeds with 0.
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "file"}, {"to", ""}}), err("EXISTS"));
  // "out" leads outside the root, so it is refused as a target. In the next request the source is
  // missing too, and the refusal of the target still wins.
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "file"}, {"to", "out"}}), err("FILE_PATH_REFUSED"));
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "none"}, {"to", "out"}}), err("FILE_PATH_REFUSED"));
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "none"}, {"to", "none2"}}), err("FILE_NOT_FOUND"));
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "dir"}, {"to", "file"}}), err("FILE_NOT_FOUND"));
  // Overwrite covers files only. The folder in the way is empty, which a plain rename(2) would
  // replace.
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "dir"}, {"to", "to"}, {"overwrite", true}}), err("EXISTS"));
  // Only the JSON value true turns overwrite on. Other types are not refused as mistyped; they
  // count as not set.
  for (const json::Value& overwrite : {json::Value(false), json::Value("true"), json::Value(1)}) {
    EXPECT_EQ(op({{"t", "file.move"}, {"from", "file"}, {"to", "to"}, {"overwrite", overwrite}}), err("EXISTS"));
  }
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "file"}, {"to", "to"}}), err("EXISTS"));
  EXPECT_EQ(read_file(root_dir / "to" / "file"), "old");
  EXPECT_EQ(op({{"t", "file.move"}, {"from", "file"}, {"to", "to"}, {"overwrite", true}}), ok(1));
  EXPECT_EQ(read_file(root_dir / "to" / "file"), "new");
  EXPECT_FALSE(present(root_dir / "file"));
}

TEST_F(FileopsMove, LengthOfTheTargetPath) {
  write_file(root_dir / "file", "x");
  const std::string folder(1024 - 1 - 4, 'p');
  for (const char* kind : {"file.move", "file.copy"}) {
    // The name of the source is added to the target folder: 1019 + 1 + 4 = 1024 passes the rule
    // and then misses the folder. One more "p" makes 1025.
    EXPECT_EQ(op({{"t", kind}, {"from", "file"}, {"to", folder}}), err("FILE_NOT_FOUND")) << kind;
    EXPECT_EQ(op({{"t", kind}, {"from", "file"}, {"to", folder + "p"}}), err("FILE_PATH_REFUSED")) << kind;
  }
  EXPECT_EQ(read_file(root_dir / "file"), "x");
}

using FileopsCopy = TreeTest;

TEST_F(FileopsCopy, CopiesATreeInByteOrder) {
  const fs::path src = root_dir / "src";
  fs::create_directories(src / "sub");
  write_file(src / "a", "a");
  write_file(src / "B", "B");
  // Three full blocks and a rest of 5 bytes make the copy loop run several times and end on a
  // short block. The empty "y" covers the other end.
  write_file(src / "_", std::string(3 * kCopyBlockBytes + 5, 'z'));
  write_file(src / "sub" / "x", "x");
  write_file(src / "sub" / "y", "");
  fs::create_directory(root_dir / "dst");
  std::vector<std::string> commits;
  ScopedSeam seam([&](Seam s, std::string_view name) {
    if (s == Seam::Commit) commits.emplace_back(name);
  });
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "src"}, {"to", "dst"}}), ok(7));
  // Names sort by byte value: "B" is 0x42, "_" is 0x5F and "a" is 0x61. A folder is committed
  // before its children, which need it to exist.
  EXPECT_EQ(commits, (std::vector<std::string>{"src", "B", "_", "a", "sub", "x", "y"}));
  EXPECT_EQ(test::snapshot(root_dir / "dst" / "src"), test::snapshot(src));
}

TEST_F(FileopsCopy, KeepsPermissionBitsButNotTimes) {
  write_file(root_dir / "f", "data");
  fs::permissions(root_dir / "f", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  const auto old_time = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
  fs::last_write_time(root_dir / "f", old_time);
  fs::create_directory(root_dir / "d");
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "f"}, {"to", "d"}}), ok(1));
  EXPECT_EQ(fs::status(root_dir / "d" / "f").permissions(), fs::status(root_dir / "f").permissions());
  // The source is a year old, so a copy that kept its time would fail this by a wide margin.
  EXPECT_GT(fs::last_write_time(root_dir / "d" / "f"), old_time + std::chrono::hours(24));
  EXPECT_EQ(test::snapshot(root_dir / "d").size(), 1u);
}

TEST_F(FileopsCopy, RefusalsAndOverwrite) {
  fs::create_directories(root_dir / "tree" / "sub");
  write_file(root_dir / "tree" / "sub" / "f", "f");
  fs::create_symlink(root_dir / "tree" / "sub" / "f", root_dir / "tree" / "sub" / "link");
  fs::create_directory(root_dir / "to");
  write_file(root_dir / "file", "new");
  write_file(root_dir / "to" / "file", "old");

  // The link stays inside the root and sits two levels down, yet the whole copy is refused before
  // "to/tree" is made. Delete and move accept links.
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "tree"}, {"to", "to"}}), err("FILE_PATH_REFUSED"));
  EXPECT_FALSE(present(root_dir / "to" / "tree"));
  fs::remove(root_dir / "tree" / "sub" / "link");
  // Copying a folder below itself would keep adding to the tree being read.
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "tree"}, {"to", "tree/sub"}}), err("FILE_PATH_REFUSED"));
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "file"}, {"to", ""}}), err("EXISTS"));
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "file"}, {"to", "to"}}), err("EXISTS"));
  EXPECT_EQ(read_file(root_dir / "to" / "file"), "old");
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "file"}, {"to", "to"}, {"overwrite", true}}), ok(1));
  EXPECT_EQ(read_file(root_dir / "to" / "file"), "new");
  EXPECT_EQ(read_file(root_dir / "file"), "new");
  // As with a move, overwrite does not let a folder be replaced, here by itself.
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "tree"}, {"to", ""}, {"overwrite", true}}), err("EXISTS"));
  // With the link gone, three entries remain: "tree", "sub" and "f".
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "tree"}, {"to", "to"}}), ok(3));
}

TEST_F(FileopsCopy, CancelledDuringDataLeavesNoTemporary) {
  fs::create_directory(root_dir / "big");
  write_file(root_dir / "big" / "a", "small");
  write_file(root_dir / "big" / "b", std::string(3 * kCopyBlockBytes, 'b'));
  fs::create_directory(root_dir / "to");
  int blocks = 0;
  ScopedSeam seam([&](Seam s, std::string_view name) {
    // The name check skips the block of "a", so the flag goes up at the second of three blocks of
    // "b", with its data incomplete.
    if (s == Seam::Block && name == "b" && ++blocks == 2) cancel = true;
  });
  // Counted are the folder "big" and "a"; the unfinished "b" is not.
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "big"}, {"to", "to"}}), err("CANCELLED", 2));
  const auto left = test::snapshot(root_dir / "to");
  // A temporary left from "b" would be a third entry.
  EXPECT_EQ(left.size(), 2u);
  EXPECT_EQ(read_file(root_dir / "to" / "big" / "a"), "small");
}

TEST_F(FileopsCopy, CancelledBetweenEntriesKeepsWhatWasCopied) {
  fs::create_directory(root_dir / "tree");
  for (const char* name : {"a", "b", "c"}) write_file(root_dir / "tree" / name, name);
  fs::create_directory(root_dir / "to");
  ScopedSeam seam([&](Seam s, std::string_view name) {
    // The flag goes up just before "a" gets its final name. That commit still completes, and the
    // copy stops before "b", so the count is 2: "tree" and "a".
    if (s == Seam::Commit && name == "a") cancel = true;
  });
  EXPECT_EQ(op({{"t", "file.copy"}, {"from", "tree"}, {"to", "to"}}), err("CANCELLED", 2));
  EXPECT_EQ(test::snapshot(root_dir / "to").size(), 2u);  // the folder and "a", no temporary
  EXPECT_EQ(read_file(root_dir / "to" / "tree" / "a"), "a");
  EXPECT_FALSE(present(root_dir / "to" / "tree" / "b"));
}

}  // namespace
}  // namespace zov_desktop::fileops
