/*
 * Builds the client side of the RFB protocol as byte vectors, with multi-byte numbers in
 * big-endian order. Each builder returns complete messages, so a caller can join several results
 * into one buffer and send them together.
 */
#pragma once
// The bytes an RFB viewer sends, for feeding a stream as Data commands.

#include <cstdint>
#include <initializer_list>
#include <vector>

namespace zov_desktop::stream::test {

using Bytes = std::vector<std::uint8_t>;

// Version 3.8, security None, shared ClientInit.
inline Bytes handshake() {
  const char version[] = "RFB 003.008\n";
  // The count of 12 leaves out the string's terminating zero.
  Bytes b(version, version + 12);
  b.insert(b.end(), {1, 1});
  return b;
}

// Keeps the low 16 bits; 32-bit fields are written as two calls, high half first.
inline void put16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }

inline Bytes set_encodings(std::initializer_list<std::int32_t> list) {
  Bytes b = {2, 0};
  put16(b, std::uint32_t(list.size()));
  for (std::int32_t e : list) {
    // The cast to unsigned keeps the two's complement bits of negative encodings: -239 goes out as
    // ff ff ff 11.
    put16(b, std::uint32_t(e) >> 16);
    put16(b, std::uint32_t(e) & 0xffff);
  }
  return b;
}

inline Bytes request(bool incremental, std::uint16_t w = 0xffff, std::uint16_t h = 0xffff) {
  Bytes b = {3, std::uint8_t(incremental ? 1 : 0)};
  put16(b, 0);
  put16(b, 0);
  put16(b, w);
  put16(b, h);
  return b;
}

inline Bytes key(std::uint32_t keysym, bool down) {
  Bytes b = {4, std::uint8_t(down ? 1 : 0), 0, 0};
  put16(b, keysym >> 16);
  put16(b, keysym & 0xffff);
  return b;
}

inline Bytes pointer(std::uint8_t mask, std::uint16_t x, std::uint16_t y) {
  Bytes b = {5, mask};
  put16(b, x);
  put16(b, y);
  return b;
}

}  // namespace zov_desktop::stream::test
