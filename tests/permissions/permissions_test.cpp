/*
 * Drives the permission code against a fake platform that records calls, then compares the exact
 * sequence it made. The request and settings tests need only the fake. The check tests build a
 * System from the fixture's fake, a home folder and a probe callback, so a test can either let the
 * real open_probe run inside a temporary home or put a chosen errno in its place. The last tests
 * call open_probe and home_folder directly, against the real file system and environment.
 */
#include "permissions/permissions.h"

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/permissions/fake/fake_permissions.h"

namespace zov_desktop::permissions {
namespace {

using platform::permissions::fake::Platform;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

const std::string kRequest = Platform::kScreenCaptureRequest;
const std::string kPrompt = Platform::kAccessibilityPrompt;
const std::string kOpenScreen =
    "start /usr/bin/open x-apple.systempreferences:com.apple.preference.security?Privacy_ScreenCapture";
const std::string kOpenAccessibility =
    "start /usr/bin/open x-apple.systempreferences:com.apple.preference.security?Privacy_Accessibility";

TEST(PermissionsRequestMissing, OrderForEachCombination) {
  struct Case {
    Missing missing;
    std::vector<std::string> calls;
  };
  // Flags stand in the order screen recording, accessibility, full disk access. With the first two
  // missing, only the screen recording pane is opened and accessibility gets just its prompt;
  // alone, accessibility is prompted first and then its pane opens. The third flag adds no call in
  // either state.
  const std::vector<Case> cases = {
      {{true, true, false}, {kRequest, kOpenScreen, kPrompt}},
      {{true, true, true}, {kRequest, kOpenScreen, kPrompt}},
      {{true, false, false}, {kRequest, kOpenScreen}},
      {{true, false, true}, {kRequest, kOpenScreen}},
      {{false, true, false}, {kPrompt, kOpenAccessibility}},
      {{false, true, true}, {kPrompt, kOpenAccessibility}},
      {{false, false, true}, {}},
      {{false, false, false}, {}},
  };
  for (const auto& c : cases) {
    Platform fake;
    request_missing(fake, c.missing);
    EXPECT_EQ(fake.calls(), c.calls) << c.missing.screen_recording << c.missing.accessibility
                                     << c.missing.full_disk_access;
  }
}

TEST(PermissionsOpenSettings, StartsOpenWithThePaneUrl) {
  Platform fake;
  open_settings(fake, kPaneAllFiles);
  // Prompting alone adds only the prompt; the pane that follows it in the table above comes from
  // request_missing.
  prompt_accessibility(fake);
  EXPECT_THAT(fake.calls(),
              ElementsAre("start /usr/bin/open x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles",
                          kPrompt));
}

TEST(PermissionsOpenSettings, TheOpenerStartsOneAtATime) {
  Platform fake;
  const std::string start_fda =
      "start /usr/bin/open x-apple.systempreferences:com.apple.preference.security?Privacy_AllFiles";
  {
    SettingsOpener opener(fake);
    // The fake's program counts as running until end_programs, so 50 opens give one start and the
    // next open after it gives the second.
    for (int i = 0; i < 50; ++i) opener.open(kPaneAllFiles);
    EXPECT_THAT(fake.calls(), ElementsAre(start_fda));
    fake.end_programs();
    opener.open(kPaneAllFiles);
    EXPECT_THAT(fake.calls(), ElementsAre(start_fda, start_fda));
  }
  // The child may end after the opener is gone.
  fake.end_programs();
}

TEST(PermissionsMissing, JsonMembersAndDeclaredOrder) {
  // The JSON text has its members in alphabetical order, while kMissingFields keeps the declared
  // order checked below.
  EXPECT_EQ(json::write(to_json(Missing{true, false, true})),
            R"({"accessibility":false,"full_disk_access":true,"screen_recording":true})");
  std::vector<std::string_view> names;
  for (const auto& f : kMissingFields) names.push_back(f.name);
  EXPECT_THAT(names, ElementsAre("screen_recording", "accessibility", "full_disk_access"));
}

class PermissionsCheck : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zov-perm-XXXXXX").string();
    // mkdtemp writes the final name over the X's in its argument, so it needs a writable buffer,
    // and home_ can be set only afterwards.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    home_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(home_); }

  // The returned System points at fake_ and its probe captures this, so it must not outlive the
  // fixture. The home folder is captured by value.
  System system(std::optional<std::string> home) {
    return System{&fake_, [home] { return home; },
                  [this](const std::string& path) {
                    probed_.push_back(path);
                    // An empty probe_ falls through to the real open_probe; either way the path
                    // has already been recorded.
                    return probe_ ? probe_(path) : open_probe(path);
                  }};
  }

  void make_probe_file() {
    const auto dir = home_ / "Library/Application Support/com.apple.TCC";
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "TCC.db") << "x";
  }

  Platform fake_;
  std::filesystem::path home_;
  std::vector<std::string> probed_;
  // Returns 0 when the file opened, otherwise an errno value.
  std::function<int(const std::string&)> probe_;
};

TEST_F(PermissionsCheck, PlatformFlagsAndNoRequests) {
  for (bool screen : {false, true}) {
    for (bool access : {false, true}) {
      fake_.set_screen_capture(screen);
      fake_.set_accessibility(access);
      // Missing is the inverse of what is granted: screen true and access false give {false, true,
      // false}. Full disk access stays false because this home has no probe file.
      EXPECT_EQ(check(system(home_.string())), (Missing{!screen, !access, false}));
    }
  }
  EXPECT_THAT(fake_.calls(), IsEmpty());
}

TEST_F(PermissionsCheck, FullDiskProbe) {
  // No home folder: granted, and nothing is opened.
  EXPECT_FALSE(check(system(std::nullopt)).full_disk_access);
  EXPECT_THAT(probed_, IsEmpty());

  // The probe file is absent: granted.
  EXPECT_FALSE(check(system(home_.string())).full_disk_access);
  // One entry shows that the check without a home added nothing, and makes the index below valid.
  ASSERT_EQ(probed_.size(), 1u);
  EXPECT_EQ(probed_[0], home_.string() + "/Library/Application Support/com.apple.TCC/TCC.db");

  // It opens: granted, and the real probe neither creates nor keeps anything.
  make_probe_file();
  EXPECT_EQ(open_probe(probed_[0]), 0);
  // A trailing slash on the home folder must not change the probed path, hence the comparison with
  // the first one.
  EXPECT_FALSE(check(system(home_.string() + "/")).full_disk_access);
  EXPECT_EQ(probed_.back(), probed_[0]);

  // A FIFO in its place opens at once, without a writer.
  std::filesystem::remove(probed_[0]);
  // An ordinary blocking open for reading would wait here for a writer and hang the test.
  ASSERT_EQ(mkfifo(probed_[0].c_str(), 0600), 0);
  EXPECT_EQ(open_probe(probed_[0]), 0);

  // Only a refusal counts as missing.
  for (int error : {EPERM, EACCES}) {
    probe_ = [error](const std::string&) { return error; };
    EXPECT_TRUE(check(system(home_.string())).full_disk_access) << error;
  }
  for (int error : {ENOENT, ENOTDIR, EINVAL, EIO, ELOOP}) {
    probe_ = [error](const std::string&) { return error; };
    EXPECT_FALSE(check(system(home_.string())).full_disk_access) << error;
  }
}

TEST(PermissionsOpenProbe, RealFailures) {
  EXPECT_EQ(open_probe("/nonexistent-zov-dir/TCC.db"), ENOENT);
  // The explicit length of 8 keeps the NUL and the b after it. As a C string the path would end at
  // /tmp/a, so the probe must reject it instead of opening that shorter path.
  EXPECT_EQ(open_probe(std::string("/tmp/a\0b", 8)), EINVAL);
}

TEST(PermissionsHomeFolder, EnvironmentThenUserDatabase) {
  setenv("HOME", "/somewhere/else", 1);
  EXPECT_EQ(home_folder(), "/somewhere/else");
  // Without HOME the answer has to come from the user database. It depends on the account running
  // the test, so only its presence is checked.
  unsetenv("HOME");
  const auto home = home_folder();
  ASSERT_TRUE(home.has_value());
  EXPECT_FALSE(home->empty());
}

}  // namespace
}  // namespace zov_desktop::permissions
