#pragma once
// The keyboard path of one stream: keysym to action, the keys held down, and
// the platform's injector.

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "input/injector.h"
#include "input/key_state.h"
#include "input/keysym.h"

namespace zov_desktop::input {

struct Input {
  keysym::KeyState keys;
  // Named keys and shortcuts that are down, in the order pressed, one entry
  // per held key, so that the stream can release at its end what the viewer
  // left down.
  std::vector<std::pair<std::uint32_t, keysym::Action>> pressed;
  std::unique_ptr<Injector> injector;

  explicit Input(std::unique_ptr<Injector> injector);

  // One RFB KeyEvent: maps it, keeps the held-key list, injects the action.
  void key(std::uint32_t keysym, bool down);

  // Releases every held key through the injector, the last pressed first,
  // and forgets the modifier state and remembered shortcut keys.
  void release_all();
};

}  // namespace zov_desktop::input
