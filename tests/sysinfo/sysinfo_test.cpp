#include "sysinfo/sysinfo.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/permissions/fake/fake_permissions.h"
#include "sysinfo/utf8.h"

namespace zov_desktop::sysinfo {
namespace {

using platform::permissions::fake::Platform;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(SysinfoDeviceName, ComputerNameThenHostName) {
  struct Case {
    std::optional<std::string> computer;
    std::optional<std::string> host;
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases = {
      {" Dana Office ", "ignored", "Dana Office"},
      {"   ", "macbook.local", "macbook"},
      {std::nullopt, "macbook.local", "macbook"},
      {"", "mac.local.local", "mac"},
      {std::nullopt, "mac.LOCAL", "mac.LOCAL"},
      {std::nullopt, "mac.local.lan", "mac.local.lan"},
      {std::nullopt, ".local", std::nullopt},
      {std::nullopt, ".local.local", std::nullopt},
      {std::nullopt, std::nullopt, std::nullopt},
      {"\t\n", "", std::nullopt},
      // The suffix goes before trimming: behind a blank it stays.
      {std::nullopt, " box.local ", "box.local"},
      {std::nullopt, "box \t.local", "box"},
      // Unicode white space and control characters.
      {"\u3000Name\u00a0", std::nullopt, "Name"},
      {"a\x01" "b", std::nullopt, "a\x01" "b"},
      // Invalid UTF-8 becomes U+FFFD, one per ill-formed subpart.
      {std::nullopt, "ab\xff\xe2\x82" "c", "ab\xef\xbf\xbd\xef\xbf\xbd" "c"},
      {"\xc3(", std::nullopt, "\xef\xbf\xbd("},
      // Cut after 256 characters, on a character boundary.
      {repeat("x", 300), std::nullopt, repeat("x", 256)},
      {repeat("\xc3\xa9", 300), std::nullopt, repeat("\xc3\xa9", 256)},
      {std::nullopt, repeat("\xe2\x82\xac", 100) + ".local", repeat("\xe2\x82\xac", 100)},
  };
  for (const auto& c : cases) {
    Platform fake;
    fake.set_computer_name(c.computer);
    int host_calls = 0;
    const auto name = device_name(fake, [&] {
      ++host_calls;
      return c.host;
    });
    EXPECT_EQ(name, c.expected) << c.computer.value_or("<none>") << " / " << c.host.value_or("<none>");
    // The host name is asked only when the computer name is unusable.
    if (c.host && *c.host == "ignored") {
      EXPECT_EQ(host_calls, 0);
    }
  }
}

TEST(SysinfoDeviceName, RealSystem) {
  const auto host = host_name();
  ASSERT_TRUE(host.has_value());
  EXPECT_FALSE(host->empty());
  EXPECT_LE(host->size(), 256u);
  // Without a pretty host name the device name is the host name.
  struct stat st;
  if (stat("/etc/machine-info", &st) != 0 && !utf8::trimmed(*host).empty() && !host->ends_with(".local")) {
    EXPECT_EQ(device_name(), std::string(utf8::trimmed(*host)));
  }
}

class SysinfoModel : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = (std::filesystem::temp_directory_path() / "zov-sysinfo-XXXXXX").string();
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::string model_of(const std::string& text) {
    const auto path = (dir_ / "SystemVersion.plist").string();
    std::ofstream(path, std::ios::binary) << text;
    return model(path);
  }

  static std::string plist(const std::string& version) {
    return "<?xml version=\"1.0\"?>\n<plist version=\"1.0\">\n<dict>\n"
           "\t<key>ProductName</key>\n\t<string>macOS</string>\n"
           "\t<key>ProductVersion</key>\n\t<string>" + version + "</string>\n</dict>\n</plist>\n";
  }

  std::filesystem::path dir_;
};

TEST_F(SysinfoModel, VersionFromThePlist) {
  EXPECT_EQ(model_of(plist(" 14.5 ")), "macOS 14.5 (Mac)");
  EXPECT_EQ(model_of(plist("\n\t14.5\n")), "macOS 14.5 (Mac)");
  // Only the first key counts, and the string after it.
  EXPECT_EQ(model_of("<string>1</string><key>ProductVersion</key>x<string>2</string><key>ProductVersion</key>"
                     "<string>3</string>"),
            "macOS 2 (Mac)");
  // Control characters inside the version go.
  EXPECT_EQ(model_of(plist("14\x01.5\xc2\x85")), "macOS 14.5 (Mac)");
}

TEST_F(SysinfoModel, Fallbacks) {
  EXPECT_EQ(model((dir_ / "absent.plist").string()), "macOS (Mac)");
  EXPECT_EQ(model(dir_.string()), "macOS (Mac)");  // a folder cannot be read
  EXPECT_EQ(model_of("<key>ProductVersion</key>\n<integer>14</integer>"), "macOS (Mac)");
  EXPECT_EQ(model_of("<key>ProductVersion</key><string>14.5"), "macOS (Mac)");
  EXPECT_EQ(model_of("<key>productversion</key><string>14.5</string>"), "macOS (Mac)");
  EXPECT_EQ(model_of(plist("   ")), "macOS (Mac)");
  EXPECT_EQ(model_of(plist("14.5") + "\xff"), "macOS (Mac)");  // not UTF-8
  EXPECT_EQ(model_of(""), "macOS (Mac)");
}

TEST_F(SysinfoModel, CutTo64Characters) {
  const std::string version = repeat("1", 70);
  EXPECT_EQ(model_of(plist(version)), "macOS " + repeat("1", 58));
  EXPECT_EQ(model_of(plist(repeat("\xd7\x90", 70))), "macOS " + repeat("\xd7\x90", 58));
}

TEST(SysinfoModelReal, ThisSystemHasNoPlist) {
  struct stat st;
  if (stat(std::string(kSystemVersionPlist).c_str(), &st) == 0) GTEST_SKIP() << "the file exists here";
  EXPECT_EQ(model(), "macOS (Mac)");
}

TEST(SysinfoUtf8, Repair) {
  EXPECT_TRUE(utf8::is_valid("a\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80"));
  struct Case {
    std::string in, out;
  };
  const std::string r = "\xef\xbf\xbd";
  const std::vector<Case> cases = {
      {"\xc0\x80", r + r},           // overlong
      {"\xed\xa0\x80", r + r + r},   // surrogate
      {"\xf4\x90\x80\x80", r + r + r + r},  // past U+10FFFF
      {"\xf0\x9f\x98", r},           // cut short at the end
      {"\xf0\x9f\x98" "a", r + "a"},
      {"\x80\xbf", r + r},
  };
  for (const auto& c : cases) {
    EXPECT_FALSE(utf8::is_valid(c.in));
    EXPECT_EQ(utf8::repaired(c.in), c.out);
  }
}

}  // namespace
}  // namespace zov_desktop::sysinfo
