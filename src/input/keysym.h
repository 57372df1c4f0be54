#pragma once
// What one X11 keysym from the viewer means: a named key, a character, or
// nothing; and the key actions handed to the injector.

#include <cstdint>
#include <optional>
#include <variant>

namespace zov_desktop::input::keysym {

// The named keys. F carries its number (1 to 24), KP_Digit its digit (0 to 9);
// every other kind carries 0.
struct Key {
  enum class Kind : std::uint8_t {
    BackSpace,
    Tab,
    Return,
    Escape,
    Delete,
    Insert,
    Home,
    End,
    Page_Up,
    Page_Down,
    Left,
    Up,
    Right,
    Down,
    F,
    Shift_L,
    Shift_R,
    Control_L,
    Control_R,
    Alt_L,
    Alt_R,
    Meta_L,
    Meta_R,
    Caps_Lock,
    Num_Lock,
    Scroll_Lock,
    Print,
    Pause,
    Menu,
    KP_Enter,
    KP_Digit,
    KP_Decimal,
    KP_Add,
    KP_Subtract,
    KP_Multiply,
    KP_Divide,
  };

  Kind kind = Kind::BackSpace;
  std::uint8_t number = 0;

  constexpr Key() = default;
  constexpr Key(Kind k) : kind(k) {}  // NOLINT: a plain kind is a key
  static constexpr Key f(std::uint8_t n) { return Key(Kind::F, n); }
  static constexpr Key kp_digit(std::uint8_t d) { return Key(Kind::KP_Digit, d); }

  bool operator==(const Key&) const = default;

 private:
  constexpr Key(Kind k, std::uint8_t n) : kind(k), number(n) {}
};

// One key action for the injector; a small value, copied freely.
struct Action {
  // Press or release of a named key.
  struct Named {
    Key key;
    bool operator==(const Named&) const = default;
  };
  // A printable ASCII character pressed or released while Control, Option or
  // Command is held; injected as the key that types it.
  struct Shortcut {
    char32_t character = 0;
    bool operator==(const Shortcut&) const = default;
  };
  // A character typed as Unicode text.
  struct Text {
    char32_t character = 0;
    bool operator==(const Text&) const = default;
  };
  // Nothing to inject.
  struct Ignore {
    bool operator==(const Ignore&) const = default;
  };

  // The tag is the index: Named 0, Shortcut 1, Text 2, Ignore 3.
  std::variant<Named, Shortcut, Text, Ignore> value = Ignore{};

  Action() = default;
  Action(Named v) : value(v) {}     // NOLINT: every variant is an action
  Action(Shortcut v) : value(v) {}  // NOLINT
  Action(Text v) : value(v) {}      // NOLINT
  Action(Ignore v) : value(v) {}    // NOLINT

  template <class T>
  const T* get_if() const {
    return std::get_if<T>(&value);
  }
  bool operator==(const Action&) const = default;
};

// A keysym is a named key, a character (a Unicode scalar value), or nothing.
using Mapped = std::variant<std::monostate, Key, char32_t>;

// The named key of a keysym, else the character it types, else nothing.
Mapped from_keysym(std::uint32_t keysym);

// The character a keysym types: Latin-1, every other legacy keysym that
// stands for a character (Cyrillic, Greek, Latin-2, Hebrew, the euro sign,
// ...) and the Unicode keysyms from 0x1000100 on (surrogates excluded).
std::optional<char32_t> keysym_char(std::uint32_t keysym);

}  // namespace zov_desktop::input::keysym
