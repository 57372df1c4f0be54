#include "lockout/lockout.h"

#include <csignal>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace zov_desktop::lockout {
namespace {

namespace fs = std::filesystem;

class LockoutFile : public testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/zov-lockout-XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    path_ = dir_ / kFileName;
  }
  void TearDown() override { fs::remove_all(dir_); }

  void write(const std::string& text) { std::ofstream(path_, std::ios::binary) << text; }
  std::string read() {
    std::ifstream in(path_, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  fs::path dir_;
  fs::path path_;
};

TEST_F(LockoutFile, LoadTable) {
  struct Case {
    const char* text;
    Lockout want;
  };
  const Case cases[] = {
      {R"({"failures":2,"locked_until":null})", {2, std::nullopt}},
      {R"({"locked_until":1700000000,"failures":0})", {0, 1700000000}},
      {" {\n \"failures\" : 3 , \"extra\":[1,{\"a\":2}], \"locked_until\":null}\n", {3, std::nullopt}},
      {R"({"failures":9})", {9, std::nullopt}},
      {R"({"failures":4294967295,"locked_until":18446744073709551615})", {4294967295u, UINT64_MAX}},
      {R"({"locked_until":1700000000})", {}},
      {R"({"failures":-1,"locked_until":null})", {}},
      {R"({"failures":4294967296,"locked_until":null})", {}},
      {R"({"failures":1.0,"locked_until":null})", {}},
      {R"({"failures":1,"locked_until":1.5})", {}},
      {R"({"failures":"1","locked_until":null})", {}},
      {R"({"failures":1,"locked_until":null} x)", {}},
      {R"({"failures":1,"failures":2})", {}},
      {R"({"failures":1,"locked_until":5,"locked_until":6})", {}},
      {R"([1])", {}},
      {"", {}},
  };
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(Lockout::load(path_), c.want) << c.text;
  }
  // Trailing bytes after a NUL are trailing text all the same.
  using namespace std::string_literals;
  for (const auto& text : {"{\"failures\":3,\"locked_until\":1700000900}\0"s,
                           "{\"failures\":0,\"locked_until\":1700000900}\0{}junk"s}) {
    write(text);
    EXPECT_EQ(Lockout::load(path_), Lockout{}) << testing::PrintToString(text);
  }
  for (const auto& c : cases) {
    write(c.text);
    EXPECT_EQ(Lockout::load(path_), c.want) << c.text;
  }
  fs::remove(path_);
  EXPECT_EQ(Lockout::load(path_), Lockout{});
}

TEST_F(LockoutFile, SaveWritesExactTextAndCreatesFolder) {
  const auto nested = dir_ / "a" / "b" / kFileName;
  Lockout{0, 1700000900}.save(nested);
  std::ifstream in(nested, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(text, R"({"failures":0,"locked_until":1700000900})");
  Lockout{2, std::nullopt}.save(path_);
  EXPECT_EQ(read(), R"({"failures":2,"locked_until":null})");
  // No temporary file is left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

TEST_F(LockoutFile, UnwritableFolderIsIgnored) {
  write("x");
  Lockout{1, std::nullopt}.save(path_ / "inside-a-file" / kFileName);  // parent is a file
  EXPECT_EQ(read(), "x");
}

TEST(LockoutRule, CountingAndLocking) {
  Lockout l{4, std::nullopt};
  l.refuse(1000);
  EXPECT_EQ(l, (Lockout{0, 1900}));
  EXPECT_TRUE(l.locked(1899));
  EXPECT_FALSE(l.locked(1900));
  // A refusal in the second the lock ends clears it before counting.
  l.refuse(1900);
  EXPECT_EQ(l, (Lockout{1, std::nullopt}));
  // A refusal during the lock (one that passed the test before) counts, lock kept.
  Lockout during{0, 5000};
  during.refuse(4000);
  EXPECT_EQ(during, (Lockout{1, 5000}));
  // Before 1970 now is 0, so a lock begun then ends at 900.
  Lockout early{4, std::nullopt};
  early.refuse(0);
  EXPECT_EQ(early.locked_until, 900u);
  // A hand-edited count far above the limit, even the largest, locks at once.
  Lockout edited{4294967295u, std::nullopt};
  edited.refuse(10);
  EXPECT_EQ(edited, (Lockout{0, 910}));
  Lockout nine{9, std::nullopt};
  nine.refuse(10);
  EXPECT_EQ(nine, (Lockout{0, 910}));
  l.succeed();
  EXPECT_EQ(l, Lockout{});
}

TEST(LockoutRule, ALockEndsAtMost900SecondsFromNow) {
  struct Case {
    std::optional<std::uint64_t> stored;
    std::optional<std::uint64_t> bounded;
  };
  const std::uint64_t now = 1'700'000'000;
  for (const Case c : {Case{std::nullopt, std::nullopt}, Case{now - 10, now - 10}, Case{now, now},
                       Case{now + 900, now + 900}, Case{now + 901, now + 900},
                       Case{now + 5 * 3600, now + 900},  // five refusals while the clock was five hours ahead
                       Case{UINT64_MAX, now + 900}}) {
    Lockout l{2, c.stored};
    EXPECT_EQ(l.bound(now), c.stored != c.bounded);
    EXPECT_EQ(l, (Lockout{2, c.bounded})) << (c.stored ? *c.stored : 0);
  }
  // Brought back once, the end stays: the lock runs out 900 s later.
  Lockout l{0, now + 3600};
  l.bound(now);
  EXPECT_FALSE(l.bound(now + 899));
  EXPECT_TRUE(l.locked(now + 899));
  EXPECT_FALSE(l.locked(now + 900));
}

// A save cut short by the process dying must leave the old state or the new
// one, never a file that reads as the zero state.
TEST_F(LockoutFile, KilledDuringSaveKeepsTheCount) {
  Lockout{3, 1700000000}.save(path_);
  for (int round = 0; round < 40; ++round) {
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      for (std::uint32_t i = 1;; i = i % 4 + 1) Lockout{i, 1700000000 + i}.save(path_);
    }
    usleep(200 + (round * 137) % 3000);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    const auto loaded = Lockout::load(path_);
    EXPECT_NE(loaded, Lockout{}) << "round " << round << ": " << read();
  }
}

}  // namespace
}  // namespace zov_desktop::lockout
