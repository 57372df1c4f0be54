#pragma once
// What the viewer's SetEncodings list allows. Before any SetEncodings both
// flags are false: only Raw is used and the framebuffer size never changes.

#include <cstdint>
#include <span>

namespace zov_desktop::rfb {

inline constexpr std::int32_t encoding_raw = 0;
inline constexpr std::int32_t encoding_tight = 7;
inline constexpr std::int32_t encoding_desktop_size = -223;

struct Encodings {
  bool tight = false;         // the list holds 7
  bool desktop_size = false;  // the list holds -223

  // Order and repetition do not matter; every other number is ignored.
  static Encodings from_list(std::span<const std::int32_t> encodings);

  friend bool operator==(const Encodings&, const Encodings&) = default;
};

}  // namespace zov_desktop::rfb
