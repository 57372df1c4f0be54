#include "support/relay/frames.h"

namespace zov_desktop::test::relay {

std::string make_frame(unsigned opcode, const std::string& payload) {
  std::string f;
  f += static_cast<char>(0x80 | (opcode & 0x0f));
  const std::size_t n = payload.size();
  if (n < 126) {
    f += static_cast<char>(n);
  } else if (n < 65536) {
    f += static_cast<char>(126);
    f += static_cast<char>((n >> 8) & 0xff);
    f += static_cast<char>(n & 0xff);
  } else {
    f += static_cast<char>(127);
    for (int shift = 56; shift >= 0; shift -= 8) f += static_cast<char>((static_cast<std::uint64_t>(n) >> shift) & 0xff);
  }
  return f + payload;
}

std::string close_payload(std::uint16_t code, const std::string& reason) {
  std::string p;
  p += static_cast<char>(code >> 8);
  p += static_cast<char>(code & 0xff);
  return p + reason;
}

std::size_t parse_frame(std::string& in, RawFrame& out) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(in[i]); };
  if (in.size() < 2) return 2 - in.size();
  const bool masked = (byte(1) & 0x80) != 0;
  std::uint64_t len = byte(1) & 0x7f;
  std::size_t head = 2;
  if (len == 126) {
    if (in.size() < 4) return 4 - in.size();
    len = (static_cast<std::uint64_t>(byte(2)) << 8) | byte(3);
    head = 4;
  } else if (len == 127) {
    if (in.size() < 10) return 10 - in.size();
    len = 0;
    for (std::size_t i = 2; i < 10; ++i) len = (len << 8) | byte(i);
    head = 10;
  }
  const std::size_t mask_at = head;
  if (masked) head += 4;
  const std::size_t total = head + static_cast<std::size_t>(len);
  if (in.size() < total) return total - in.size();
  out.fin = (byte(0) & 0x80) != 0;
  out.opcode = byte(0) & 0x0f;
  out.payload = in.substr(head, static_cast<std::size_t>(len));
  if (masked) {
    for (std::size_t i = 0; i < out.payload.size(); ++i) out.payload[i] = static_cast<char>(out.payload[i] ^ in[mask_at + (i % 4)]);
  }
  in.erase(0, total);
  return 0;
}

}  // namespace zov_desktop::test::relay
