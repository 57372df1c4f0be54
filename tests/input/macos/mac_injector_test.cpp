#include "input/macos/mac_injector.h"

#include <gtest/gtest.h>

#include "input/input.h"
#include "platform/input/fake/fake_event_services.h"

namespace zov_desktop::input::macos {
namespace {

namespace pf = platform::input;
using keysym::Action;
using pf::Event;
using pf::EventType;
using K = keysym::Key::Kind;
using namespace std::chrono_literals;

Event key_event(std::uint16_t code, bool down, std::uint64_t flags) {
  Event e;
  e.type = down ? EventType::KeyDown : EventType::KeyUp;
  e.key_code = code;
  e.flags = flags;
  return e;
}

Event mouse(EventType type, double x, double y, std::int32_t button, std::int64_t clicks = 0, std::uint64_t flags = 0) {
  Event e;
  e.type = type;
  e.point = {x, y};
  e.button = button;
  e.click_state = clicks;
  e.flags = flags;
  return e;
}

Event scroll(std::int32_t vertical, std::int32_t horizontal) {
  Event e;
  e.type = EventType::ScrollWheel;
  e.wheel_count = 2;
  e.wheel1 = vertical;
  e.wheel2 = horizontal;
  return e;
}

struct MacInjectorTest : ::testing::Test {
  std::shared_ptr<pf::fake::FakeEventServices> events = std::make_shared<pf::fake::FakeEventServices>();
  MacInjector injector{events};

  std::vector<Event> take() { return std::exchange(events->posted, {}); }
};

TEST_F(MacInjectorTest, ModifierKeysSetAndClearTheirFlag) {
  injector.key(Action::Named{K::Control_L}, true);
  EXPECT_EQ(take(), std::vector{key_event(0x3b, true, 0x40000)});
  injector.key(Action::Named{K::Control_L}, false);
  EXPECT_EQ(take(), std::vector{key_event(0x3b, false, 0)});

  // Left and right share one bit; Caps_Lock has none.
  injector.key(Action::Named{K::Meta_L}, true);
  injector.key(Action::Named{K::Meta_R}, true);
  injector.key(Action::Named{K::Alt_R}, true);
  injector.key(Action::Named{K::Caps_Lock}, true);
  EXPECT_EQ(injector.flags(), 0x180000u);
  injector.key(Action::Named{K::Meta_R}, false);
  EXPECT_EQ(injector.flags(), 0x80000u);
  EXPECT_EQ(take().back(), key_event(0x36, false, 0x80000));
}

TEST_F(MacInjectorTest, KeysWithoutCodeAreDroppedButFlagsStand) {
  injector.key(Action::Named{keysym::Key::f(21)}, true);
  injector.key(Action::Named{K::Print}, true);
  injector.key(Action::Shortcut{U'\u00e9'}, true);
  injector.key(Action::Ignore{}, true);
  EXPECT_TRUE(take().empty());
  injector.key(Action::Named{K::Shift_R}, true);
  EXPECT_EQ(take(), std::vector{key_event(0x3c, true, 0x20000)});
}

TEST_F(MacInjectorTest, ShiftedShortcutSynthesisesShift) {
  injector.key(Action::Named{K::Meta_L}, true);
  take();
  injector.key(Action::Shortcut{U'?'}, true);
  EXPECT_EQ(take(), (std::vector{key_event(0x38, true, 0x120000), key_event(44, true, 0x120000),
                                 key_event(0x38, false, 0x100000)}));
  injector.key(Action::Shortcut{U'?'}, false);
  EXPECT_EQ(take(), std::vector{key_event(44, false, 0x120000)});
  EXPECT_EQ(injector.flags(), 0x100000u);
}

TEST_F(MacInjectorTest, ShiftedShortcutWhileViewerHoldsShift) {
  injector.key(Action::Named{K::Meta_L}, true);
  injector.key(Action::Named{K::Shift_L}, true);
  take();
  injector.key(Action::Shortcut{U'?'}, true);
  injector.key(Action::Shortcut{U'?'}, false);
  EXPECT_EQ(take(), (std::vector{key_event(44, true, 0x120000), key_event(44, false, 0x120000)}));
  // An unshifted shortcut carries the flags as they are.
  injector.key(Action::Shortcut{U'c'}, true);
  EXPECT_EQ(take(), std::vector{key_event(8, true, 0x120000)});
}

TEST_F(MacInjectorTest, TextIsKeyCodeZeroWithItsStringAndNoModifiers) {
  injector.key(Action::Named{K::Control_L}, true);
  take();
  injector.key(Action::Text{U'\u05d0'}, true);
  Event down = key_event(0, true, 0), up = key_event(0, false, 0);
  down.unicode = up.unicode = u"\u05d0";
  EXPECT_EQ(take(), (std::vector{down, up}));
  injector.key(Action::Text{U'\u05d0'}, false);
  EXPECT_TRUE(take().empty());

  // Outside the basic plane: a surrogate pair.
  injector.key(Action::Text{U'\U0001F600'}, true);
  const auto posted = take();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].unicode, std::u16string(u"\U0001F600"));
  EXPECT_EQ(posted[0].unicode->size(), 2u);
}

TEST_F(MacInjectorTest, MissingSourceOrEventSkipsJustThatEvent) {
  // No source for the text's key down: its key up is not posted either.
  events->failing_sources = {0};
  injector.key(Action::Text{U'x'}, true);
  EXPECT_TRUE(take().empty());

  // A key down that cannot be made still lets its key up go.
  events->failing_sources.clear();
  events->failing_events = {events->events_created};
  injector.key(Action::Text{U'x'}, true);
  auto posted = take();
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].type, EventType::KeyUp);

  // Without sources nothing is posted, but the state still follows.
  events->no_sources = true;
  injector.key(Action::Named{K::Shift_L}, true);
  injector.pointer(0, buttons::left, 10, 10);
  EXPECT_TRUE(take().empty());
  EXPECT_EQ(injector.flags(), 0x20000u);
  events->no_sources = false;
  events->advance(100ms);
  injector.pointer(buttons::left, 0, 10, 10);
  injector.pointer(0, buttons::left, 10, 10);
  EXPECT_EQ(take().back(), mouse(EventType::LeftMouseDown, 10, 10, 0, 2, 0x20000));
  EXPECT_EQ(events->sources_alive, 0);
}

TEST_F(MacInjectorTest, MoveCarriesFlagsAndPrecedesButtons) {
  injector.key(Action::Named{K::Alt_L}, true);
  take();
  injector.pointer(0, 0, 12.5, 7.25);
  EXPECT_EQ(take(), std::vector{mouse(EventType::MouseMoved, 12.5, 7.25, 0, 0, 0x80000)});
  injector.pointer(0, buttons::right, 1, 2);
  EXPECT_EQ(take(), (std::vector{mouse(EventType::RightMouseDragged, 1, 2, 1, 0, 0x80000),
                                 mouse(EventType::RightMouseDown, 1, 2, 1, 1, 0x80000)}));
}

TEST_F(MacInjectorTest, DragTypeFollowsTheHeldButtonsLeftFirst) {
  const std::pair<std::uint8_t, Event> cases[] = {
      {buttons::left | buttons::right, mouse(EventType::LeftMouseDragged, 5, 5, 0)},
      {buttons::left | buttons::middle, mouse(EventType::LeftMouseDragged, 5, 5, 0)},
      {buttons::right | buttons::middle, mouse(EventType::RightMouseDragged, 5, 5, 1)},
      {buttons::middle, mouse(EventType::OtherMouseDragged, 5, 5, 2)},
      {buttons::wheel_up, mouse(EventType::MouseMoved, 5, 5, 0)},
  };
  for (const auto& [mask, want] : cases) {
    injector.pointer(mask, mask, 5, 5);
    EXPECT_EQ(take(), std::vector{want}) << int(mask);
  }
  // Left pressed while right is held: the move is a left drag, then the press.
  injector.pointer(buttons::right, buttons::right | buttons::left, 5, 5);
  const auto posted = take();
  ASSERT_EQ(posted.size(), 2u);
  EXPECT_EQ(posted[0].type, EventType::LeftMouseDragged);
  EXPECT_EQ(posted[1].type, EventType::LeftMouseDown);
}

TEST_F(MacInjectorTest, ButtonsInTableOrderLeftRightMiddle) {
  injector.pointer(0, buttons::left | buttons::middle | buttons::right, 3, 4);
  auto posted = take();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[1], mouse(EventType::LeftMouseDown, 3, 4, 0, 1));
  EXPECT_EQ(posted[2], mouse(EventType::RightMouseDown, 3, 4, 1, 1));
  EXPECT_EQ(posted[3], mouse(EventType::OtherMouseDown, 3, 4, 2, 1));
  injector.pointer(buttons::left | buttons::middle | buttons::right, 0, 3, 4);
  posted = take();
  ASSERT_EQ(posted.size(), 4u);
  EXPECT_EQ(posted[0].type, EventType::MouseMoved);
  EXPECT_EQ(posted[1], mouse(EventType::LeftMouseUp, 3, 4, 0, 1));
  EXPECT_EQ(posted[2], mouse(EventType::RightMouseUp, 3, 4, 1, 1));
  EXPECT_EQ(posted[3], mouse(EventType::OtherMouseUp, 3, 4, 2, 1));
}

struct SecondPress {
  const char* what;
  std::uint8_t mask;
  double x, y;
  std::chrono::milliseconds after;
  std::int64_t clicks;
};

TEST_F(MacInjectorTest, ClickCountFromPressToPress) {
  const SecondPress cases[] = {
      {"near and soon", buttons::left, 103, 98, 300ms, 2},
      {"4 points and 400 ms exactly", buttons::left, 104, 96, 400ms, 2},
      {"too far in x", buttons::left, 105, 100, 300ms, 1},
      {"too far in y", buttons::left, 100, 104.5, 300ms, 1},
      {"too late", buttons::left, 100, 100, 401ms, 1},
      {"another button", buttons::right, 100, 100, 100ms, 1},
  };
  for (const auto& c : cases) {
    auto events = std::make_shared<pf::fake::FakeEventServices>();
    MacInjector inj(events);
    inj.pointer(0, buttons::left, 100, 100);
    inj.pointer(buttons::left, 0, 100, 100);
    events->advance(c.after);
    inj.pointer(0, c.mask, c.x, c.y);
    inj.pointer(c.mask, 0, c.x, c.y);
    const auto& p = events->posted;
    ASSERT_EQ(p.size(), 8u) << c.what;
    EXPECT_EQ(p[1].click_state, 1) << c.what;
    EXPECT_EQ(p[3].click_state, 1) << c.what;
    EXPECT_EQ(p[5].click_state, c.clicks) << c.what;
    EXPECT_EQ(p[7].click_state, c.clicks) << c.what;
  }
}

TEST_F(MacInjectorTest, TripleClickAndAClockThatGoesBack) {
  for (int i = 0; i < 3; ++i) {
    injector.pointer(0, buttons::left, 50, 50);
    injector.pointer(buttons::left, 0, 50, 50);
    events->advance(-5s);  // an earlier reading counts as no time at all
  }
  auto posted = take();
  ASSERT_EQ(posted.size(), 12u);  // a move before every press and release
  EXPECT_EQ(posted[9], mouse(EventType::LeftMouseDown, 50, 50, 0, 3));
  EXPECT_EQ(posted[11], mouse(EventType::LeftMouseUp, 50, 50, 0, 3));
  // A new series starts after the pause.
  events->advance(10s);
  injector.pointer(0, buttons::left, 50, 50);
  EXPECT_EQ(take().back().click_state, 1);
}

TEST_F(MacInjectorTest, WheelScrollsOncePerNewBit) {
  struct Case {
    std::uint8_t previous, now;
    std::vector<Event> scrolls;
  };
  const Case cases[] = {
      {0x00, 0x08, {scroll(3, 0)}},
      {0x08, 0x08, {}},  // held: no second scroll
      {0x08, 0x00, {}},  // release: nothing
      {0x00, 0x10, {scroll(-3, 0)}},
      {0x00, 0x18, {}},  // up and down together cancel
      {0x00, 0x20, {scroll(0, 3)}},
      {0x00, 0x40, {scroll(0, -3)}},
      {0x00, 0x60, {}},
      {0x00, 0x28, {scroll(3, 3)}},
      {0x00, 0x38, {scroll(0, 3)}},
      {0x00, 0x80, {}},  // bit 7 is ignored
  };
  for (const auto& c : cases) {
    injector.pointer(c.previous, c.now, 0, 0);
    auto posted = take();
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.front().type, EventType::MouseMoved);
    posted.erase(posted.begin());
    EXPECT_EQ(posted, c.scrolls) << int(c.previous) << " -> " << int(c.now);
  }
}

TEST(MacInjectorWithInput, ViewerKeysThroughTheWholePath) {
  auto events = std::make_shared<pf::fake::FakeEventServices>();
  Input input(std::make_unique<MacInjector>(events));
  input.key(0xffe3, true);   // Control_L
  input.key(0x63, true);     // c: shortcut
  input.key(0xffe3, false);  // Control up first
  input.key(0x63, false);    // still a shortcut release
  EXPECT_EQ(events->posted, (std::vector{key_event(0x3b, true, 0x40000), key_event(8, true, 0x40000),
                                         key_event(0x3b, false, 0), key_event(8, false, 0)}));

  // What the stream's end releases: Shift up clears the flag.
  events->posted.clear();
  input.key(0xffe1, true);
  input.release_all();
  EXPECT_EQ(events->posted, (std::vector{key_event(0x38, true, 0x20000), key_event(0x38, false, 0)}));
}

}  // namespace
}  // namespace zov_desktop::input::macos
