#pragma once
// The viewer's side of what the RFB server sends, for targets that read
// their updates back: big-endian numbers and runs taken from the front (a
// run past the end breaks the property), Tight's compact lengths, and the
// one zlib stream of Tight's basic data, kept across updates.

#include <zlib.h>

#include <cstdint>
#include <span>
#include <vector>

#include "fuzz/support/check.h"

namespace zov_desktop::fuzz {

class Reader {
 public:
  explicit Reader(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}
  std::span<const std::uint8_t> take(std::size_t n) {
    FUZZ_CHECK(n <= bytes_.size() - at_);
    const auto part = bytes_.subspan(at_, n);
    at_ += n;
    return part;
  }
  std::uint32_t u8() { return take(1)[0]; }
  std::uint32_t u16() {
    const std::uint32_t high = u8();
    return high << 8 | u8();
  }
  std::uint32_t u32() {
    const std::uint32_t high = u16();
    return high << 16 | u16();
  }
  std::size_t compact_len() {
    std::size_t n = 0;
    for (int shift = 0; shift < 21; shift += 7) {
      const std::uint32_t b = u8();
      n |= std::size_t(shift == 14 ? b : b & 0x7f) << shift;
      if (shift == 14 || !(b & 0x80)) break;
    }
    return n;
  }
  bool done() const { return at_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t at_ = 0;
};

// The viewer's end of Tight's zlib stream 0.
class Inflater {
 public:
  Inflater() { FUZZ_CHECK(inflateInit(&z_) == Z_OK); }
  ~Inflater() { inflateEnd(&z_); }
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;

  // All of `in`, which must inflate to at most `expected` bytes.
  std::vector<std::uint8_t> run(std::span<const std::uint8_t> in, std::size_t expected) {
    std::vector<std::uint8_t> out(expected + 1);
    z_.next_in = const_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = out.data();
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z_, Z_SYNC_FLUSH);
    FUZZ_CHECK(rc == Z_OK && z_.avail_in == 0);
    out.erase(out.end() - static_cast<std::ptrdiff_t>(z_.avail_out), out.end());
    return out;
  }

 private:
  z_stream z_{};
};

}  // namespace zov_desktop::fuzz
