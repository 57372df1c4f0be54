// The RFB server's parser fed the same viewer bytes whole, in random
// pieces and one byte at a time: the same events and the same error, and
// between calls never more buffered than the one unfinished unit.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "rfb/server/rfb_server.h"

namespace {

using zov_desktop::rfb::server::FeedResult;
using zov_desktop::rfb::server::RfbError;
using zov_desktop::rfb::server::RfbEvent;
using zov_desktop::rfb::server::RfbServer;

struct Outcome {
  std::vector<RfbEvent> events;
  std::optional<RfbError> error;
};

std::uint32_t be32(std::span<const std::uint8_t> b, std::size_t at) {
  return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
}

// Whether `held` bytes at offset `at` of `bytes` are less than the unit the
// server waits for in `state`: the server holds at most one unfinished unit.
bool within_one_unit(const RfbServer& server, std::span<const std::uint8_t> bytes, std::size_t at) {
  const std::size_t held = server.buffered();
  if (held == 0) return true;
  using State = RfbServer::State;
  switch (server.state()) {
    case State::ProtocolVersion: return held < 12;
    case State::Security:
    case State::ClientInit: return false;  // one-byte units never wait
    case State::Normal: break;
  }
  const std::uint8_t type = bytes[at];
  switch (type) {
    case 0: return held < 20;
    case 2: return held < 4 || held < 4 + 4 * std::size_t(bytes[at + 2] << 8 | bytes[at + 3]);
    case 3: return held < 10;
    case 4: return held < 8;
    case 5: return held < 6;
    case 6: {
      if (held < 8) return true;
      const auto length = static_cast<std::int32_t>(be32(bytes, at + 4));
      const std::uint64_t size = length < 0 ? std::uint64_t(-std::int64_t{length}) : std::uint64_t(length);
      return size <= zov_desktop::rfb::server::max_cut_text && held < 8 + size;
    }
    default: return false;  // unknown types fail at once
  }
}

// Feeds `bytes` in the pieces `sizes` gives (the rest at the end).
template <class Sizes>
Outcome feed(std::span<const std::uint8_t> bytes, std::uint16_t w, std::uint16_t h, Sizes&& sizes) {
  Outcome out;
  RfbServer server;
  std::size_t fed = 0;
  while (fed < bytes.size()) {
    const std::size_t n = std::min(bytes.size() - fed, sizes());
    FeedResult result = server.feed(bytes.subspan(fed, n), w, h);
    fed += n;
    if (auto* error = std::get_if<RfbError>(&result)) {
      out.error = *error;
      return out;
    }
    for (auto& event : std::get<std::vector<RfbEvent>>(result)) {
      if (auto* send = event.get_if<RfbEvent::Send>(); send && send->bytes.size() > 4) {
        // ServerInit: the size given to this call and the desktop name.
        FUZZ_CHECK(send->bytes.size() == 24 + zov_desktop::rfb::server::desktop_name.size());
        FUZZ_CHECK((send->bytes[0] << 8 | send->bytes[1]) == w && (send->bytes[2] << 8 | send->bytes[3]) == h);
      }
      out.events.push_back(std::move(event));
    }
    FUZZ_CHECK(within_one_unit(server, bytes, fed - server.buffered()));
  }
  return out;
}

bool is_prefix(const std::vector<RfbEvent>& a, const std::vector<RfbEvent>& b) {
  return a.size() <= b.size() && std::equal(a.begin(), a.end(), b.begin());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zov_desktop::fuzz::Input in(data, size);
  const std::uint16_t w = in.u16();
  const std::uint16_t h = in.u16();
  std::uint32_t seed = in.u32() | 1;
  const auto bytes = in.rest();

  const Outcome whole = feed(bytes, w, h, [&] { return bytes.size(); });
  const Outcome single = feed(bytes, w, h, [] { return std::size_t{1}; });
  const Outcome pieces = feed(bytes, w, h, [&] {
    seed ^= seed << 13, seed ^= seed >> 17, seed ^= seed << 5;  // xorshift
    return std::size_t{1} + seed % 40;
  });

  FUZZ_CHECK(whole.error == single.error && pieces.error == single.error);
  if (!single.error) {
    FUZZ_CHECK(whole.events == single.events && pieces.events == single.events);
  } else {
    // A failing call delivers nothing of its own: what came before it is
    // a prefix of what a byte at a time delivers.
    FUZZ_CHECK(is_prefix(whole.events, single.events) && whole.events.empty());
    FUZZ_CHECK(is_prefix(pieces.events, single.events));
  }
  return 0;
}
