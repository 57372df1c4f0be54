#include "input/input.h"

#include <gtest/gtest.h>

namespace zov_desktop::input {
namespace {

using keysym::Action;
using K = keysym::Key::Kind;

struct Recorder : Injector {
  std::vector<std::pair<Action, bool>>* keys;
  explicit Recorder(std::vector<std::pair<Action, bool>>* out) : keys(out) {}
  void key(const Action& action, bool down) override { keys->emplace_back(action, down); }
  void pointer(std::uint8_t, std::uint8_t, double, double) override {}
};

struct InputTest : ::testing::Test {
  std::vector<std::pair<Action, bool>> injected;
  Input input{std::make_unique<Recorder>(&injected)};
};

TEST_F(InputTest, InjectsEveryActionButIgnore) {
  input.key(0x61, true);
  input.key(0x61, false);
  input.key(0x100d800, true);
  input.key(0xffe3, true);
  input.key(0x61, true);
  const std::vector<std::pair<Action, bool>> want = {
      {Action::Text{U'a'}, true}, {Action::Named{K::Control_L}, true}, {Action::Shortcut{U'a'}, true}};
  EXPECT_EQ(injected, want);
  // Text never enters the held list.
  ASSERT_EQ(input.pressed.size(), 2u);
  EXPECT_EQ(input.pressed[0].first, 0xffe3u);
  EXPECT_EQ(input.pressed[1].first, 0x61u);
}

// One entry per held key, however often its press repeats, so a release and
// the stream's end cost no more than the keys really held.
TEST_F(InputTest, RepeatedPressesKeepOneEntryPerHeldKey) {
  for (int i = 0; i < 1000; ++i) input.key(0xff54, true);  // Down
  input.key(0xffe3, true);                                   // Control_L
  for (int i = 0; i < 1000; ++i) input.key(0x76, true);      // Shortcut v
  EXPECT_EQ(input.pressed.size(), 3u);
  injected.clear();
  input.release_all();
  const std::vector<std::pair<Action, bool>> want = {
      {Action::Shortcut{U'v'}, false}, {Action::Named{K::Control_L}, false}, {Action::Named{K::Down}, false}};
  EXPECT_EQ(injected, want);

  input.key(0xff54, true);
  input.key(0xff54, true);
  input.key(0xff54, false);
  EXPECT_TRUE(input.pressed.empty());
}

// A release under another keysym of the same key lets go of what was held:
// Shift went up before the letter, and Shift+Tab came back as plain Tab.
TEST_F(InputTest, ReleaseUnderAnotherKeysymOfTheSameKeyLeavesNothingHeld) {
  for (auto [keysym, down] : std::vector<std::pair<std::uint32_t, bool>>{
           {0xffe3, true}, {0xffe1, true}, {0x41, true}, {0xffe1, false}, {0x61, false}, {0xffe3, false},
           {0xffe1, true}, {0xfe20, true}, {0xffe1, false}, {0xff09, false}}) {
    input.key(keysym, down);
  }
  EXPECT_TRUE(input.pressed.empty());
  EXPECT_EQ(injected[4], (std::pair<Action, bool>{Action::Shortcut{U'A'}, false}));
}

TEST_F(InputTest, ReleaseAllLastPressedFirstAndResetsModifiers) {
  input.key(0xffe1, true);  // Shift_L
  input.key(0xffe3, true);  // Control_L
  input.key(0x71, true);    // Shortcut q
  injected.clear();
  input.release_all();
  const std::vector<std::pair<Action, bool>> want = {
      {Action::Shortcut{U'q'}, false}, {Action::Named{K::Control_L}, false}, {Action::Named{K::Shift_L}, false}};
  EXPECT_EQ(injected, want);
  EXPECT_TRUE(input.pressed.empty());
  EXPECT_TRUE(input.keys.remembered.empty());
  EXPECT_FALSE(input.keys.ctrl);
  // Control no longer counts: the same key types text now.
  injected.clear();
  input.key(0x71, true);
  EXPECT_EQ(injected, (std::vector<std::pair<Action, bool>>{{Action::Text{U'q'}, true}}));
}

}  // namespace
}  // namespace zov_desktop::input
