#include "platform/input/x11/spare_keys.h"

#include <algorithm>
#include <thread>

#include "timing/timing.h"

namespace zov_desktop::platform::input::x11 {
namespace {

using namespace std::chrono_literals;

// How long a binding stays after its key was last used before it is given
// to another keysym: a client that reads its events this much late still
// looks the keycode up as it was typed.
constexpr auto kRebindAfter = 100ms;

}  // namespace

SpareKeys::SpareKeys(Display* display) : display_(display), claims_(display) {
  int min = 0, max = 0;
  XDisplayKeycodes(display_, &min, &max);
  if (max < min) return;
  int per = 0;
  XFree(XGetKeyboardMapping(display_, static_cast<KeyCode>(min), 1, &per));
  per_keycode_ = per > 0 ? per : 1;
  claims_.reclaim_abandoned(per_keycode_);

  KeySym* map = XGetKeyboardMapping(display_, static_cast<KeyCode>(min), max - min + 1, &per);
  if (map == nullptr) return;
  // From the top down: the high keycodes are the least likely to have a key.
  for (int code = max; code >= min; --code) {
    bool empty = true;
    for (int level = 0; level < per; ++level) {
      if (map[(code - min) * per + level] != NoSymbol) empty = false;
    }
    if (empty) spares_.push_back({static_cast<KeyCode>(code)});
  }
  XFree(map);
}

SpareKeys::~SpareKeys() {
  if (lost_) return;  // a request on a lost connection could wait for good
  for (const Spare& spare : spares_) {
    if (spare.bound != NoSymbol && still_ours(spare)) set(spare.code, NoSymbol);
  }
  XSync(display_, False);
}

void SpareKeys::forget() {
  lost_ = true;
  spares_.clear();
  claims_.forget();
}

bool SpareKeys::is_spare(KeyCode code) const {
  return std::any_of(spares_.begin(), spares_.end(), [code](const Spare& s) { return s.code == code; });
}

void SpareKeys::set(KeyCode code, KeySym keysym) {
  std::vector<KeySym> syms(static_cast<std::size_t>(per_keycode_), keysym);
  XChangeKeyboardMapping(display_, code, per_keycode_, syms.data(), 1);
}

bool SpareKeys::still_ours(const Spare& spare) {
  // Someone else may have taken the keycode since; then leave it alone.
  int per = 0;
  KeySym* map = XGetKeyboardMapping(display_, spare.code, 1, &per);
  if (map == nullptr) return spare.bound == NoSymbol;
  bool ours = true;
  for (int level = 0; level < per; ++level) {
    if (map[level] != NoSymbol && map[level] != spare.bound) ours = false;
  }
  XFree(map);
  return ours;
}

KeyCode SpareKeys::acquire(KeySym keysym) {
  for (Spare& spare : spares_) {
    if (spare.bound == keysym && still_ours(spare)) {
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
    if (!still_ours(*lru)) {
      spares_.erase(lru);
      continue;
    }
    if (lru->bound != NoSymbol) {
      const auto free_at = lru->last_used + timing::scaled(kRebindAfter);
      if (Clock::now() < free_at) {
        // Its events must have left the server before the clients' wait starts.
        XSync(display_, False);
        std::this_thread::sleep_until(free_at);
      }
    }
    set(lru->code, keysym);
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
