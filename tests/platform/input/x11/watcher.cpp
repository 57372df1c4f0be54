#include "watcher.h"

#include <stdexcept>

#include <poll.h>

#include <X11/XKBlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include "support/x_server.h"

namespace zov_desktop::platform::input::x11::test {

using namespace std::chrono_literals;

Watcher::Watcher(const std::string& name) : display_(XOpenDisplay(name.c_str())) {
  if (display_ == nullptr) throw std::runtime_error("cannot open " + name);
  const int screen = DefaultScreen(display_);
  XSetWindowAttributes attrs{};
  attrs.override_redirect = True;
  attrs.event_mask = KeyPressMask | ButtonPressMask | StructureNotifyMask;
  window_ = XCreateWindow(display_, RootWindow(display_, screen), 0, 0,
                          static_cast<unsigned>(DisplayWidth(display_, screen)),
                          static_cast<unsigned>(DisplayHeight(display_, screen)), 0, CopyFromParent, InputOutput,
                          CopyFromParent, CWOverrideRedirect | CWEventMask, &attrs);
  XMapRaised(display_, window_);
  wait_for([this] { return mapped_; });
  XSetInputFocus(display_, window_, RevertToParent, CurrentTime);
  // Load the keymap now, so later lookups follow the mapping notices in order.
  XKeysymToKeycode(display_, XK_a);
  XSync(display_, False);
}

Watcher::~Watcher() { XCloseDisplay(display_); }

bool Watcher::wait_for(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    while (XPending(display_) > 0) {
      XEvent ev;
      XNextEvent(display_, &ev);
      handle(ev);
      if (done()) return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd pfd{ConnectionNumber(display_), POLLIN, 0};
    poll(&pfd, 1, 20);
  }
  return true;
}

void Watcher::handle(XEvent& ev) {
  switch (ev.type) {
    case MapNotify: mapped_ = true; break;
    case MappingNotify:
      if (refreshes_mapping) XRefreshKeyboardMapping(&ev.xmapping);
      break;
    case KeyPress: {
      char text[16];
      KeySym keysym = NoSymbol;
      XLookupString(&ev.xkey, text, sizeof text, &keysym, nullptr);
      keys.push_back(keysym);
      key_states.push_back(ev.xkey.state);
      break;
    }
    case ButtonPress:
      buttons.push_back(ev.xbutton.button);
      button_states.push_back(ev.xbutton.state);
      break;
    default: break;
  }
}

std::vector<Typed> Watcher::typed() const {
  std::vector<Typed> out;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (!IsModifierKey(keys[i]) && keys[i] != XK_Num_Lock) out.push_back({keys[i], key_states[i]});
  }
  return out;
}

std::vector<KeySym> Watcher::typed_keysyms() const {
  std::vector<KeySym> out;
  for (const Typed& k : typed()) out.push_back(k.keysym);
  return out;
}

std::pair<int, int> Watcher::pointer() {
  Window root = 0, child = 0;
  int rx = 0, ry = 0, wx = 0, wy = 0;
  unsigned mask = 0;
  XQueryPointer(display_, DefaultRootWindow(display_), &root, &child, &rx, &ry, &wx, &wy, &mask);
  return {rx, ry};
}

std::vector<KeySym> Watcher::keymap() {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display_, &min, &max);
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
  std::vector<KeySym> out(map, map + (max - min + 1) * per);
  XFree(map);
  return out;
}

std::string Watcher::xkb_keymap() {
  const std::string name = DisplayString(display_);
  std::string out;
  if (zov_desktop::test::run_with_display(name, "xkbcomp -xkb " + name + " - 2>/dev/null", &out) != 0) out.clear();
  return out;
}

bool Watcher::any_key_down() {
  char bits[32] = {};
  XQueryKeymap(display_, bits);
  for (char b : bits) {
    if (b != 0) return true;
  }
  return false;
}

unsigned Watcher::locked_mods() {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  return state.locked_mods;
}

void Watcher::lock_mods(unsigned affect, unsigned values) {
  XkbLockModifiers(display_, XkbUseCoreKbd, affect, values);
  XSync(display_, False);
}

unsigned Watcher::locked_group() {
  XkbStateRec state{};
  XkbGetState(display_, XkbUseCoreKbd, &state);
  return state.locked_group;
}

void Watcher::lock_group(unsigned group) {
  XkbLockGroup(display_, XkbUseCoreKbd, group);
  XSync(display_, False);
}

unsigned Watcher::num_lock_mask() { return XkbKeysymToModifiers(display_, XK_Num_Lock); }

}  // namespace zov_desktop::platform::input::x11::test
