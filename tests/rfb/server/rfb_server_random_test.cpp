// Random viewer bytes, mostly well-formed messages with some garbage, fed
// in random pieces: the server never crashes, holds at most one unit, and
// gives the same events and the same error however the bytes are split.

#include <gtest/gtest.h>

#include <random>

#include "rfb/server/rfb_server.h"

namespace zov_desktop::rfb::server {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The largest unit a server may wait for: a ClientCutText at the limit.
constexpr std::size_t largest_unit = 8 + max_cut_text;

void put32(Bytes& b, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// One client message, usually valid, sometimes cut short, sometimes of a
// type the server refuses.
Bytes random_message(std::mt19937& rng) {
  auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
  Bytes m;
  switch (rng() % 9) {
    case 0: {  // SetPixelFormat, valid or not
      const std::uint8_t bpp = std::array<std::uint8_t, 5>{8, 16, 32, 24, 0}[rng() % 5];
      m = {0, byte(), byte(), byte(), bpp, byte(), byte(), static_cast<std::uint8_t>(rng() % 3)};
      for (int k = 0; k < 6; ++k) m.push_back(rng() % 4 == 0 ? 0 : byte());
      for (int k = 0; k < 3; ++k) m.push_back(static_cast<std::uint8_t>(rng() % 40));
      m.insert(m.end(), {byte(), byte(), byte()});
      break;
    }
    case 1: {  // SetEncodings
      const std::uint16_t count = static_cast<std::uint16_t>(rng() % 40);
      m = {2, byte(), static_cast<std::uint8_t>(count >> 8), static_cast<std::uint8_t>(count)};
      for (std::uint16_t k = 0; k < count; ++k) put32(m, rng() % 2 ? rng() : rng() % 300 - 250);
      break;
    }
    case 2: m = {3, byte(), byte(), byte(), byte(), byte(), byte(), byte(), byte(), byte()}; break;
    case 3: m = {4, byte(), byte(), byte(), byte(), byte(), byte(), byte()}; break;
    case 4: m = {5, byte(), byte(), byte(), byte(), byte()}; break;
    case 5: {  // ClientCutText, short, negative or over the limit
      std::int32_t length = static_cast<std::int32_t>(rng() % 300);
      if (rng() % 4 == 0) length = -length;
      if (rng() % 50 == 0) length = static_cast<std::int32_t>(rng());
      m = {6, byte(), byte(), byte()};
      put32(m, static_cast<std::uint32_t>(length));
      const std::uint64_t size = length < 0 ? -std::int64_t{length} : length;
      if (size <= 300) {
        for (std::uint64_t k = 0; k < size; ++k) m.push_back(byte());
      }
      break;
    }
    case 6:
      if (rng() % 20 == 0) m = {byte()};  // any type at all
      else m = {5, 0, 0, 0, 0, 0};
      break;
    default: m = {3, 1, 0, 0, 0, 0, 0, 10, 0, 10}; break;
  }
  if (rng() % 100 == 0 && m.size() > 1) m.resize(rng() % m.size());  // cut short
  return m;
}

Bytes random_stream(std::mt19937& rng) {
  Bytes s;
  const char* versions[] = {"RFB 003.008\n", "RFB 003.007\n", "RFB 003.003\n", "RFB 003.889\n"};
  if (rng() % 30 == 0) {
    for (int k = 0; k < 12; ++k) s.push_back(static_cast<std::uint8_t>(rng()));
  } else {
    const std::string_view v = versions[rng() % 4];
    s.insert(s.end(), v.begin(), v.end());
    if (v != "RFB 003.003\n") s.push_back(rng() % 40 == 0 ? 2 : 1);
  }
  s.push_back(static_cast<std::uint8_t>(rng()));  // ClientInit
  const int messages = static_cast<int>(rng() % 60);
  for (int k = 0; k < messages; ++k) {
    const Bytes m = random_message(rng);
    s.insert(s.end(), m.begin(), m.end());
  }
  return s;
}

struct Outcome {
  std::vector<RfbEvent> events;
  std::optional<RfbError> error;
};

// Feeds `stream` in pieces whose sizes `piece` picks, stopping at the
// first error as the streaming thread does.
template <typename Piece>
Outcome feed_in_pieces(const Bytes& stream, Piece piece) {
  RfbServer server;
  Outcome outcome;
  std::size_t at = 0;
  while (at < stream.size()) {
    const std::size_t n = std::min(stream.size() - at, piece());
    FeedResult r = server.feed({stream.data() + at, n}, 640, 480);
    at += n;
    if (auto* e = std::get_if<RfbError>(&r)) {
      outcome.error = *e;
      return outcome;
    }
    auto& events = std::get<std::vector<RfbEvent>>(r);
    outcome.events.insert(outcome.events.end(), events.begin(), events.end());
    EXPECT_LE(server.buffered(), largest_unit);
  }
  return outcome;
}

TEST(RfbServerRandom, SplitsNeverChangeTheOutcome) {
  std::mt19937 rng(20240607);
  for (int round = 0; round < 3000; ++round) {
    const Bytes stream = random_stream(rng);
    const Outcome whole = feed_in_pieces(stream, [] { return std::size_t{1} << 30; });
    const Outcome bytewise = feed_in_pieces(stream, [] { return std::size_t{1}; });
    const Outcome pieces = feed_in_pieces(stream, [&] { return std::size_t{rng() % 23 + 1}; });
    ASSERT_EQ(bytewise.error, whole.error) << "round " << round;
    ASSERT_EQ(pieces.error, whole.error) << "round " << round;
    if (!whole.error) {
      // Without an error every split delivers every event once, in order.
      ASSERT_EQ(bytewise.events, whole.events) << "round " << round;
      ASSERT_EQ(pieces.events, whole.events) << "round " << round;
    } else {
      // With one, a split delivers a prefix of what a byte at a time does.
      ASSERT_LE(pieces.events.size(), bytewise.events.size());
      ASSERT_TRUE(std::equal(pieces.events.begin(), pieces.events.end(), bytewise.events.begin()));
    }
  }
}

TEST(RfbServerRandom, NoiseAfterTheHandshake) {
  std::mt19937 rng(7);
  const std::string_view hello = "RFB 003.008\n\x01\x00";
  std::size_t errors = 0;
  for (int round = 0; round < 2000; ++round) {
    Bytes stream(hello.begin(), hello.end());
    const std::size_t n = rng() % 512;
    for (std::size_t k = 0; k < n; ++k) stream.push_back(static_cast<std::uint8_t>(rng()));
    const Outcome o = feed_in_pieces(stream, [&] { return std::size_t{rng() % 64 + 1}; });
    errors += o.error ? 1 : 0;
  }
  // Most noise soon hits a type the server refuses.
  EXPECT_GT(errors, 1000u);
}

}  // namespace
}  // namespace zov_desktop::rfb::server
