/*
 * Checks where the agent keeps its data: first the path worked out from a home folder and an
 * optional data root, then the fallback folder on the real file system. Each fallback test gets
 * its own fresh temporary folder, so the fixed name inside it can be created, occupied and freed
 * without clashing with another run.
 */
#include "app/data_folder.h"

#include <fstream>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace zov_desktop::app {
namespace {

namespace fs = std::filesystem;

TEST(DataFolder, PerUserFolder) {
  EXPECT_EQ(user_data_folder("/home/dana", std::nullopt), fs::path("/home/dana/.local/share/app.kestova.support"));
  EXPECT_EQ(user_data_folder("/home/dana", "/data"), fs::path("/data/app.kestova.support"));
  // A relative data root is ignored, so the result is the same as with none given.
  EXPECT_EQ(user_data_folder("/home/dana", "relative"), fs::path("/home/dana/.local/share/app.kestova.support"));
  EXPECT_EQ(user_data_folder(std::nullopt, std::nullopt), std::nullopt);
  EXPECT_EQ(user_data_folder("", std::nullopt), std::nullopt);
}

class Fallback : public testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char tmpl[] = "/tmp/zov-fallback-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    temp = tmpl;
  }
  void TearDown() override { fs::remove_all(temp); }
  fs::path temp;
};

TEST_F(Fallback, CreatedOwnerOnlyAndReused) {
  const auto folder = fallback_data_folder(temp);
  EXPECT_EQ(folder, temp / kFallbackFolder);
  struct stat st {};
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(fallback_data_folder(temp), folder);
  // Widened on purpose: the next call must return the same folder with its mode back at 0700.
  chmod(folder.c_str(), 0777);
  EXPECT_EQ(fallback_data_folder(temp), folder);
  ASSERT_EQ(lstat(folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST_F(Fallback, PlantedThingsAreNeverUsed) {
  const fs::path elsewhere = temp / "attacker";
  fs::create_directory(elsewhere);
  const auto check_private_other_folder = [&] {
    const auto folder = fallback_data_folder(temp);
    EXPECT_NE(folder, temp / kFallbackFolder);
    EXPECT_EQ(folder.parent_path(), temp);
    struct stat st {};
    // lstat does not follow links, so a returned symlink would fail the directory check.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  };
  // A link to another folder.
  fs::create_directory_symlink(elsewhere, temp / kFallbackFolder);
  check_private_other_folder();
  // Removes only the link; its target stays for the emptiness check at the end.
  fs::remove(temp / kFallbackFolder);
  // A plain file.
  std::ofstream(temp / kFallbackFolder) << "x";
  check_private_other_folder();
  fs::remove(temp / kFallbackFolder);
  // A folder of another user (only root can make one here).
  if (geteuid() == 0) {
    fs::create_directory(temp / kFallbackFolder);
    ASSERT_EQ(chown((temp / kFallbackFolder).c_str(), 65534, 65534), 0);
    check_private_other_folder();
  }
  EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
}  // namespace zov_desktop::app
