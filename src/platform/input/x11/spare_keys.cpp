#include "platform/input/x11/spare_keys.h"

#include <algorithm>
#include <thread>

#include "platform/input/x11/key_binding.h"
#include "timing/timing.h"

namespace zov_desktop::platform::input::x11 {
namespace {

using namespace std::chrono_literals;

// How long a binding stays after its key was last used before it is given
// to another keysym or undone: a client that reads its events this much
// late still looks the keycode up as it was typed.
constexpr auto kRebindAfter = 100ms;

// How long after a new binding (and the press that follows it) the next
// one waits. Xlib fetches a changed binding when the client reads the key's
// event, and forgets every change noticed while that fetch is under way:
// a second binding made during it would reach the client as NoSymbol.
constexpr auto kBindingGap = 30ms;

}  // namespace

SpareKeys::SpareKeys(Display* display) : display_(display), claims_(display) {
  int min = 0, max = 0;
  XDisplayKeycodes(display_, &min, &max);
  if (max < min) return;
  int per = 0;
  XFree(XGetKeyboardMapping(display_, static_cast<KeyCode>(min), 1, &per));
  claims_.reclaim_abandoned(per > 0 ? per : 1);
  refresh();
}

SpareKeys::~SpareKeys() {
  if (lost_) return;  // a request on a lost connection could wait for good
  // The last keys typed through them may not have been read yet.
  const Spare* last = nullptr;
  for (const Spare& spare : spares_) {
    if (spare.bound != NoSymbol && (last == nullptr || spare.last_used > last->last_used)) last = &spare;
  }
  if (last != nullptr) wait_out(*last);
  for (const Spare& spare : spares_) {
    if (spare.bound != NoSymbol && sole_keysym(display_, spare.code) == spare.bound) set(spare.code, NoSymbol);
  }
  XSync(display_, False);
}

void SpareKeys::forget() {
  lost_ = true;
  spares_.clear();
  claims_.forget();
}

void SpareKeys::refresh() {
  int min = 0, max = 0, per = 0;
  XDisplayKeycodes(display_, &min, &max);
  if (max < min) return;
  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
  if (map == nullptr) return;
  per_keycode_ = per > 0 ? per : 1;
  std::vector<Spare> found;
  // From the top down: the high keycodes are the least likely to have a key.
  for (int c = max; c >= min; --c) {
    const auto code = static_cast<KeyCode>(c);
    const auto sole = sole_keysym(map + (c - min) * per, per);
    const auto it = std::find_if(spares_.begin(), spares_.end(), [code](const Spare& s) { return s.code == code; });
    if (it == spares_.end()) {
      if (sole == NoSymbol) found.push_back({code});
      continue;
    }
    if (sole == NoSymbol) {
      it->bound = NoSymbol;  // emptied by the new keymap
    } else if (sole != it->bound) {
      continue;  // a key of the keymap now
    }
    found.push_back(*it);
  }
  XFree(map);
  spares_ = std::move(found);
}

bool SpareKeys::is_spare(KeyCode code) const {
  return std::any_of(spares_.begin(), spares_.end(), [code](const Spare& s) { return s.code == code; });
}

void SpareKeys::set(KeyCode code, KeySym keysym) {
  std::vector<KeySym> syms(static_cast<std::size_t>(per_keycode_), keysym);
  XChangeKeyboardMapping(display_, code, per_keycode_, syms.data(), 1);
}

void SpareKeys::wait_out(const Spare& spare) { wait_until(spare.last_used + timing::scaled(kRebindAfter)); }

void SpareKeys::wait_until(Clock::time_point at) {
  if (Clock::now() >= at) return;
  // The events must have left the server before the clients' wait starts.
  XSync(display_, False);
  std::this_thread::sleep_until(at);
}

KeyCode SpareKeys::acquire(KeySym keysym) {
  for (Spare& spare : spares_) {
    if (spare.bound == keysym && sole_keysym(display_, spare.code) == keysym) {
      ++spare.holds;
      return spare.code;
    }
  }
  for (;;) {
    // The free spare used least recently; never used ones first.
    auto lru = spares_.end();
    for (auto it = spares_.begin(); it != spares_.end(); ++it) {
      if (it->holds == 0 && (lru == spares_.end() || it->last_used < lru->last_used)) lru = it;
    }
    if (lru == spares_.end()) return 0;
    // Someone else may have taken the keycode since; then leave it alone.
    const auto sole = sole_keysym(display_, lru->code);
    if (sole != NoSymbol && sole != lru->bound) {
      spares_.erase(lru);
      continue;
    }
    if (lru->bound != NoSymbol) wait_out(*lru);
    wait_until(last_binding_ + timing::scaled(kBindingGap));
    set(lru->code, keysym);
    last_binding_ = Clock::now();
    lru->bound = keysym;
    lru->holds = 1;
    claims_.record(lru->code, keysym);
    return lru->code;
  }
}

void SpareKeys::release(KeyCode code) {
  for (Spare& spare : spares_) {
    if (spare.code == code && spare.holds > 0) {
      --spare.holds;
      spare.last_used = Clock::now();
      return;
    }
  }
}

}  // namespace zov_desktop::platform::input::x11
