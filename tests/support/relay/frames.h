#pragma once
// WebSocket framing of the test relay (server side: frames out unmasked,
// frames in unmasked when the client masked them).

#include <cstddef>
#include <cstdint>
#include <string>

namespace zov_desktop::test::relay {

struct RawFrame {
  bool fin = true;
  unsigned opcode = 0;
  std::string payload;
};

// One frame with FIN set.
std::string make_frame(unsigned opcode, const std::string& payload);

// The payload of a close frame with `code` and `reason`.
std::string close_payload(std::uint16_t code, const std::string& reason);

// Takes one frame off the front of `in`: 0 when done (the frame is in `out`
// and its bytes are gone from `in`), else how many more bytes are needed.
std::size_t parse_frame(std::string& in, RawFrame& out);

}  // namespace zov_desktop::test::relay
