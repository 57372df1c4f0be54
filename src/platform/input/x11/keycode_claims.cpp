#include "platform/input/x11/keycode_claims.h"

#include <algorithm>
#include <chrono>
#include <random>

#include <unistd.h>

#include <X11/Xatom.h>

#include "platform/input/x11/key_binding.h"

namespace zov_desktop::platform::input::x11 {
namespace {

constexpr int kFields = 4;  // owner, mark, keycode, keysym

unsigned long fresh_mark() {
  std::random_device random;
  const auto now = static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
  // 32 bits: format-32 property items travel as 32-bit numbers.
  return (random() ^ now ^ static_cast<unsigned long>(getpid())) & 0xffffffffUL;
}

// A format-32 property item as the 32-bit number it was written as: Xlib
// hands such items over as longs, sign-extended from 32 bits.
unsigned long item32(long item) { return static_cast<unsigned long>(item) & 0xffffffffUL; }

}  // namespace

KeycodeClaims::KeycodeClaims(Display* display) : display_(display), mark_(fresh_mark()) {
  record_ = XInternAtom(display_, "ZOV_SPARE_KEYCODES", False);
  owner_mark_ = XInternAtom(display_, "ZOV_SPARE_KEYCODES_OWNER", False);
  XSetWindowAttributes attrs{};
  owner_ = XCreateWindow(display_, DefaultRootWindow(display_), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent, 0,
                         &attrs);
  XChangeProperty(display_, owner_, owner_mark_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(&mark_), 1);
}

KeycodeClaims::~KeycodeClaims() {
  if (display_ == nullptr) return;
  update([this](std::vector<Entry>& entries) {
    std::erase_if(entries, [this](const Entry& e) { return e.owner == owner_ && e.mark == mark_; });
  });
  XDestroyWindow(display_, owner_);
  XFlush(display_);
}

std::vector<KeycodeClaims::Entry> KeycodeClaims::read() {
  std::vector<Entry> entries;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // Far more than any number of runs can have bound.
  const int got = XGetWindowProperty(display_, DefaultRootWindow(display_), record_, 0, 65536, False, XA_CARDINAL,
                                     &type, &format, &count, &after, &data);
  if (got == Success && data != nullptr && type == XA_CARDINAL && format == 32) {
    const auto* items = reinterpret_cast<const long*>(data);
    for (unsigned long i = 0; i + kFields <= count; i += kFields) {
      entries.push_back({item32(items[i]), item32(items[i + 1]), item32(items[i + 2]), item32(items[i + 3])});
    }
  }
  if (data != nullptr) XFree(data);
  return entries;
}

void KeycodeClaims::write(const std::vector<Entry>& entries) {
  const Window root = DefaultRootWindow(display_);
  if (entries.empty()) {
    XDeleteProperty(display_, root, record_);
    return;
  }
  std::vector<unsigned long> items;
  for (const Entry& e : entries) items.insert(items.end(), {e.owner, e.mark, e.code, e.keysym});
  XChangeProperty(display_, root, record_, XA_CARDINAL, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(items.data()), static_cast<int>(items.size()));
}

template <typename Change>
void KeycodeClaims::update(Change change) {
  XGrabServer(display_);
  std::vector<Entry> entries = read();
  change(entries);
  write(entries);
  XUngrabServer(display_);
  XFlush(display_);
}

bool KeycodeClaims::alive(unsigned long owner, unsigned long mark, const std::vector<Window>& top) {
  if (std::find(top.begin(), top.end(), owner) == top.end()) return false;
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  const int got = XGetWindowProperty(display_, owner, owner_mark_, 0, 1, False, XA_CARDINAL, &type, &format, &count,
                                     &after, &data);
  const bool marked = got == Success && data != nullptr && format == 32 && count == 1 &&
                      item32(*reinterpret_cast<const long*>(data)) == mark;
  if (data != nullptr) XFree(data);
  return marked;
}

void KeycodeClaims::reclaim_abandoned(int per_keycode) {
  update([&](std::vector<Entry>& entries) {
    if (entries.empty()) return;
    // Every owner window is a child of the root.
    std::vector<Window> top;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int n = 0;
    if (XQueryTree(display_, DefaultRootWindow(display_), &root, &parent, &children, &n) != 0 && children) {
      top.assign(children, children + n);
      XFree(children);
    }
    std::vector<Entry> kept;
    for (const Entry& e : entries) {
      if (!alive(e.owner, e.mark, top)) {
        const auto code = static_cast<KeyCode>(e.code);
        if (e.code == code && code != 0 && sole_keysym(display_, code) == e.keysym) {
          std::vector<KeySym> none(static_cast<std::size_t>(std::max(per_keycode, 1)), NoSymbol);
          XChangeKeyboardMapping(display_, code, std::max(per_keycode, 1), none.data(), 1);
        }
        continue;
      }
      kept.push_back(e);
    }
    entries = std::move(kept);
  });
}

void KeycodeClaims::record(KeyCode code, KeySym keysym) {
  if (display_ == nullptr) return;
  update([&](std::vector<Entry>& entries) {
    for (Entry& e : entries) {
      if (e.owner == owner_ && e.mark == mark_ && e.code == code) {
        e.keysym = keysym;
        return;
      }
    }
    entries.push_back({owner_, mark_, code, static_cast<unsigned long>(keysym)});
  });
}

void KeycodeClaims::drop(KeyCode code) {
  if (display_ == nullptr) return;
  update([&](std::vector<Entry>& entries) {
    std::erase_if(entries, [&](const Entry& e) { return e.owner == owner_ && e.mark == mark_ && e.code == code; });
  });
}

}  // namespace zov_desktop::platform::input::x11
