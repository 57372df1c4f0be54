// Viewer KeyEvents and PointerEvents through the whole input path (Input,
// MacInjector, the XTest layer) on a private Xvfb, started once per process
// with the layout and the lock keys the input's first bytes choose. After
// the stream's own end (what the viewer left down released as the streaming
// thread does, the injector gone) no key or button is down, and the keymap
// (core and XKB: each key's types, symbols, actions and behaviour), the
// modifier map, the lock keys, the group, the root window's record of
// spare keycodes and the root's windows are as they were at the start (the
// keymap and modifier map as the customer's last layout change left them).

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "input/input.h"
#include "input/macos/mac_injector.h"
#include "platform/input/x11/xtest_events.h"
#include "support/x_server.h"
#include "timing/timing.h"

// Last: Xlib defines macros such as None and Bool.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

namespace fuzz = zov_desktop::fuzz;
namespace in = zov_desktop::input;
using namespace std::chrono_literals;

constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// Layouts as customers have them; the group is the active one.
struct Layout {
  const char* layout;
  const char* options;
  unsigned group;
};
constexpr Layout kLayouts[] = {
    {"us", "", 0},
    {"us,il", "grp:alt_shift_toggle", 1},
    {"de", "", 0},
    {"fr", "", 0},
    {"us,ru", "grp:alt_shift_toggle", 1},
};

// Keysyms viewers send: modifiers and locks, named keys, ASCII, the legacy
// sets, Unicode keysyms, and some that map to nothing.
constexpr std::uint32_t kKeysyms[] = {
    0xffe1, 0xffe2, 0xffe3, 0xffe4, 0xffe9, 0xffea, 0xfe03, 0xffe7, 0xffe8, 0xffeb, 0xffec,  // modifiers
    0xffe5, 0xff7f, 0xff14,                                                                  // locks
    0xff08, 0xff09, 0xfe20, 0xff0d, 0xff1b, 0xffff, 0xff63, 0xff50, 0xff57, 0xff55, 0xff51, 0xff54,
    0xff61, 0xff13, 0xff67, 0xffbe, 0xffca, 0xffd5, 0xff8d, 0xffb0, 0xffb7, 0xffae, 0xffac, 0xffab, 0xffaf,
    'a', 'c', 'v', 'z', 'A', 'C', 'V', '1', '@', '?', '{', '}', '[', ']', '\\', '|', '~', ' ', '/', '<',
    0xe9, 0xe4, 0xfc, 0xdf, 0xa7, 0xb0, 0xe7,   // Latin-1 of de and fr
    0xce0, 0xce9, 0xcf9, 0xcfa, 0xcdf,          // Hebrew
    0x6c1, 0x6d0, 0x6f3, 0x6e1, 0x6b3,          // Cyrillic
    0x7c1, 0x7e1, 0x1a1, 0x1b3, 0x20ac,         // Greek, Latin-2, euro
    0x10005e9, 0x1000430, 0x10020ac, 0x101f600, // Unicode keysyms
    0x100d800, 0x7f, 0x0, 0xfe08, 0xfed5, 0xffffff,  // nothing
};

// The observer: the server, its layout and what the checks read.
struct Desk {
  zov_desktop::test::XServer server{[] {
    zov_desktop::test::XServer::Options o;
    o.width = kWidth;
    o.height = kHeight;
    // Gone with this process's last connection, however the process ends.
    o.extra_args = {"-terminate"};
    return o;
  }()};
  Display* display = XOpenDisplay(server.display().c_str());
  Atom record = XInternAtom(display, "ZOV_SPARE_KEYCODES", False);
  int layout = -1;

  // A layout set again (`again`) is set anew, as setxkbmap does. False
  // when the server did not take it (setxkbmap fails now and then while
  // another client changes the keymap): the keymap is then as it was.
  bool set_layout(int index, bool again = false) {
    if (index != layout || again) {
      const Layout& l = kLayouts[index];
      const std::string command = std::string("setxkbmap -layout ") + l.layout + " -option '' " +
                                  (*l.options != 0 ? std::string("-option ") + l.options : std::string());
      if (zov_desktop::test::run_with_display(server.display(), command + " 2>/dev/null") != 0) return false;
      layout = index;
    }
    XkbLockGroup(display, XkbUseCoreKbd, kLayouts[index].group);
    XSync(display, False);
    return true;
  }
};

Desk& desk() {
  static Desk d;
  return d;
}

struct Snapshot {
  std::vector<KeySym> keymap;
  std::vector<unsigned long> xkb;  // each key's XKB types, symbols, actions and behaviour
  std::vector<KeyCode> modmap;
  unsigned locked_mods = 0;
  unsigned group = 0;
  unsigned base_mods = 0;
  unsigned latched_mods = 0;
  std::vector<unsigned char> record;
  Atom record_type = 0;
  unsigned children = 0;

  bool operator==(const Snapshot&) const = default;
};

Snapshot snapshot(Display* dpy, Atom record) {
  Snapshot s;
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(dpy, &min, &max);
  KeySym* map = XGetKeyboardMapping(dpy, static_cast<KeyCode>(min), max - min + 1, &per);
  s.keymap.assign(map, map + (max - min + 1) * per);
  XFree(map);
  if (XkbDescPtr xkb = XkbGetMap(dpy, XkbAllMapComponentsMask, XkbUseCoreKbd)) {
    s.xkb.push_back(xkb->map->num_types);
    for (int k = xkb->min_key_code; k <= xkb->max_key_code; ++k) {
      const XkbSymMapRec& m = xkb->map->key_sym_map[k];
      // A key without groups has no types and no width that count.
      const int groups = XkbKeyNumGroups(xkb, k);
      s.xkb.push_back(m.group_info);
      for (int g = 0; g < groups; ++g) s.xkb.push_back(m.kt_index[g]);
      if (groups > 0) s.xkb.push_back(m.width);
      for (unsigned long v : {unsigned{xkb->map->modmap[k]}, unsigned{xkb->server->c_explicit[k]},
                              unsigned{xkb->server->vmodmap[k]}, unsigned{xkb->server->behaviors[k].type},
                              unsigned{xkb->server->behaviors[k].data}}) {
        s.xkb.push_back(v);
      }
      const KeySym* syms = XkbKeySymsPtr(xkb, k);
      s.xkb.insert(s.xkb.end(), syms, syms + XkbKeyNumSyms(xkb, k));
      if (XkbKeyHasActions(xkb, k)) {
        const auto* bytes = reinterpret_cast<const unsigned char*>(XkbKeyActionsPtr(xkb, k));
        s.xkb.insert(s.xkb.end(), bytes, bytes + XkbKeyNumActions(xkb, k) * sizeof(XkbAction));
      }
    }
    XkbFreeKeyboard(xkb, 0, True);
  }
  XModifierKeymap* mods = XGetModifierMapping(dpy);
  s.modmap.assign(mods->modifiermap, mods->modifiermap + 8 * mods->max_keypermod);
  XFreeModifiermap(mods);
  XkbStateRec state{};
  XkbGetState(dpy, XkbUseCoreKbd, &state);
  s.locked_mods = state.locked_mods;
  s.group = state.locked_group;
  s.base_mods = state.base_mods;
  s.latched_mods = state.latched_mods;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  XGetWindowProperty(dpy, DefaultRootWindow(dpy), record, 0, 1 << 20, False, AnyPropertyType, &type, &format, &count,
                     &after, &data);
  s.record_type = type;
  if (data != nullptr) {
    // Items of format 32 arrive as longs.
    const std::size_t unit = format == 32 ? sizeof(long) : format / 8;
    s.record.assign(data, data + count * unit);
    XFree(data);
  }
  Window root = 0, parent = 0;
  Window* children = nullptr;
  XQueryTree(dpy, DefaultRootWindow(dpy), &root, &parent, &children, &s.children);
  if (children != nullptr) XFree(children);
  return s;
}

bool anything_down(Display* dpy) {
  char bits[32] = {};
  XQueryKeymap(dpy, bits);
  for (char b : bits) {
    if (b != 0) return true;
  }
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(dpy, DefaultRootWindow(dpy), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return (mask & (Button1Mask | Button2Mask | Button3Mask | Button4Mask | Button5Mask)) != 0;
}

std::uint32_t keysym(fuzz::Input& in) {
  const std::uint8_t pick = in.u8();
  if (pick < std::size(kKeysyms)) return kKeysyms[pick];
  if (pick < 0xf0) return 0x1000000 + 0x400 + pick;  // Cyrillic and beyond as Unicode keysyms
  return in.u32();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The spare keycodes' pause before a rebinding, and the like, shortened.
  zov_desktop::timing::set_scale(0.01);
  Desk& d = desk();
  FUZZ_CHECK(d.display != nullptr);
  fuzz::Input in(data, size);
  const int layout = in.u8() % std::size(kLayouts);
  FUZZ_CHECK(d.set_layout(layout) || d.set_layout(layout));
  const std::uint8_t locks = in.u8();
  const unsigned num_lock = XkbKeysymToModifiers(d.display, 0xff7f);
  XkbLockModifiers(d.display, XkbUseCoreKbd, LockMask | num_lock,
                   ((locks & 1) != 0 ? LockMask : 0) | ((locks & 2) != 0 ? num_lock : 0));
  XSync(d.display, False);
  Snapshot before = snapshot(d.display, d.record);
  FUZZ_CHECK(!anything_down(d.display));
  bool relaid = false;

  {
    auto events = zov_desktop::platform::input::x11::open_events(d.server.display().c_str());
    in::Input input{std::make_unique<in::macos::MacInjector>(events)};
    std::uint8_t buttons = 0;
    for (int op = 0; op < 64 && !in.empty(); ++op) {
      const std::uint8_t kind = in.u8();
      switch (kind % 7) {
        case 0:
        case 1: input.key(keysym(in), kind % 2 == 0); break;
        case 2: {  // a tap
          const std::uint32_t k = keysym(in);
          input.key(k, true);
          input.key(k, false);
          break;
        }
        case 3: {  // a run of text, many characters of a range
          const std::uint32_t base = 0x1000000 + 0x100u * (in.u8() % 0x30);
          const std::uint8_t n = in.u8() % 48;
          for (std::uint8_t i = 0; i < n; ++i) {
            const std::uint32_t k = base + in.u8();
            input.key(k, true);
            input.key(k, false);
          }
          break;
        }
        case 4:
        case 5: {  // a pointer event, sometimes off the screen
          const std::uint8_t next = in.u8();
          const double x = static_cast<std::int16_t>(in.u16()) % (kWidth + 64);
          const double y = static_cast<std::int16_t>(in.u16()) % (kHeight + 64);
          input.injector->pointer(buttons, next, x, y);
          buttons = next;
          break;
        }
        case 6: {  // the customer picks another layout: that keymap is the one to come back to
          if (!d.set_layout(in.u8() % std::size(kLayouts), true)) break;
          const Snapshot now = snapshot(d.display, d.record);
          before.keymap = now.keymap;
          before.xkb = now.xkb;
          before.modmap = now.modmap;
          relaid = true;
          break;
        }
      }
    }
    // The stream's end: held keys, then held buttons, then the injector.
    input.release_all();
    if ((buttons & 0x07) != 0) input.injector->pointer(buttons, 0, kWidth / 2.0, kHeight / 2.0);
    input.injector.reset();
  }

  XSync(d.display, False);
  FUZZ_CHECK(!anything_down(d.display));
  const Snapshot after = snapshot(d.display, d.record);
  FUZZ_CHECK(after.keymap == before.keymap);
  FUZZ_CHECK(after.xkb == before.xkb);
  FUZZ_CHECK(after.modmap == before.modmap);
  FUZZ_CHECK(after.locked_mods == before.locked_mods);
  // A group the customer chose with a new layout is theirs.
  FUZZ_CHECK(relaid || after.group == before.group);
  FUZZ_CHECK(after.base_mods == before.base_mods && after.latched_mods == before.latched_mods);
  FUZZ_CHECK(after.record_type == before.record_type && after.record == before.record);
  FUZZ_CHECK(after.children == before.children);
  return 0;
}
