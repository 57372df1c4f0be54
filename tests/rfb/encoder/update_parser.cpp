#include "update_parser.h"

#include <gtest/gtest.h>

namespace zov_desktop::rfb::encoder::test {

std::vector<ParsedRect> parse_update(const std::vector<std::uint8_t>& m, unsigned bpp) {
  std::vector<ParsedRect> rects;
  std::size_t at = 0;
  auto need = [&](std::size_t n) {
    if (at + n > m.size()) {
      ADD_FAILURE() << "update ends early at " << at;
      return false;
    }
    return true;
  };
  auto u16 = [&] {
    const std::uint32_t v = (m[at] << 8) | m[at + 1];
    at += 2;
    return v;
  };
  auto take = [&](std::size_t n) {
    std::vector<std::uint8_t> v(m.begin() + static_cast<std::ptrdiff_t>(at),
                                m.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
    return v;
  };
  if (!need(4)) return rects;
  EXPECT_EQ(m[0], 0);
  at = 2;
  const std::uint32_t count = u16();
  for (std::uint32_t i = 0; i < count; ++i) {
    if (!need(12)) return rects;
    ParsedRect r;
    r.x = u16();
    r.y = u16();
    r.w = u16();
    r.h = u16();
    r.encoding = static_cast<std::int32_t>((u16() << 16) | u16());
    if (r.encoding == 0) {
      const std::size_t n = std::size_t{r.w} * r.h * bpp;
      if (!need(n)) return rects;
      r.data = take(n);
    } else if (r.encoding == 7) {
      if (!need(1)) return rects;
      r.control = m[at++];
      std::size_t n = 0;
      bool has_len = true;
      if (r.control == 0x80) {
        n = 3;
        has_len = false;
      } else if (r.control == 0x00 && std::size_t{r.w} * r.h * 3 < 12) {
        n = std::size_t{r.w} * r.h * 3;
        has_len = false;
      }
      if (has_len) {
        for (int k = 0; k < 3; ++k) {
          if (!need(1)) return rects;
          const std::uint8_t b = m[at++];
          n |= std::size_t{k == 2 ? b : static_cast<std::uint8_t>(b & 0x7f)} << (7 * k);
          if (!(b & 0x80)) break;
        }
        r.compressed = r.control == 0x00;
      }
      if (!need(n)) return rects;
      r.data = take(n);
    } else {
      ADD_FAILURE() << "unexpected encoding " << r.encoding;
      return rects;
    }
    rects.push_back(std::move(r));
  }
  EXPECT_EQ(at, m.size()) << "trailing bytes";
  return rects;
}

}  // namespace zov_desktop::rfb::encoder::test
