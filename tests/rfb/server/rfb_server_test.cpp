#include "rfb/server/rfb_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string_view>

namespace zov_desktop::rfb::server {
namespace {

using Bytes = std::vector<std::uint8_t>;
using State = RfbServer::State;

Bytes text(std::string_view s) { return Bytes(s.begin(), s.end()); }
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}
void put16(Bytes& b, std::uint16_t v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void put32(Bytes& b, std::uint32_t v) {
  put16(b, std::uint16_t(v >> 16));
  put16(b, std::uint16_t(v));
}

RfbEvent sent(Bytes b) { return {RfbEvent::Send{std::move(b)}}; }

std::vector<RfbEvent> events_of(RfbServer& server, const Bytes& bytes, std::uint16_t w = 1280,
                                std::uint16_t h = 720) {
  FeedResult r = server.feed(bytes, w, h);
  if (auto* e = std::get_if<RfbError>(&r)) {
    ADD_FAILURE() << "unexpected error: " << e->display();
    return {};
  }
  return std::get<std::vector<RfbEvent>>(r);
}

RfbError error_of(RfbServer& server, const Bytes& bytes) {
  FeedResult r = server.feed(bytes, 1280, 720);
  if (auto* e = std::get_if<RfbError>(&r)) return *e;
  ADD_FAILURE() << "expected an error";
  return {};
}

// A server past the handshake, at version 3.8.
RfbServer normal_server() {
  RfbServer s;
  events_of(s, cat({text("RFB 003.008\n"), {1, 0}}));
  EXPECT_EQ(s.state(), State::Normal);
  return s;
}

Bytes pixel_format(std::uint8_t bpp, std::uint8_t depth, std::uint8_t big, std::uint8_t true_colour,
                   std::uint16_t rmax, std::uint16_t gmax, std::uint16_t bmax, std::uint8_t rs,
                   std::uint8_t gs, std::uint8_t bs) {
  Bytes b = {0, 0, 0, 0, bpp, depth, big, true_colour};
  put16(b, rmax);
  put16(b, gmax);
  put16(b, bmax);
  b.insert(b.end(), {rs, gs, bs, 0, 0, 0});
  return b;
}

Bytes set_encodings(std::initializer_list<std::int32_t> list) {
  Bytes b = {2, 0};
  put16(b, std::uint16_t(list.size()));
  for (std::int32_t e : list) put32(b, std::uint32_t(e));
  return b;
}

Bytes cut_text_head(std::int32_t length) {
  Bytes b = {6, 0, 0, 0};
  put32(b, std::uint32_t(length));
  return b;
}

TEST(RfbHandshake, Version38AndSecurityInOneRun) {
  RfbServer s;
  EXPECT_THAT(events_of(s, cat({text("RFB 003.008\n"), {1}})),
              testing::ElementsAre(sent({1, 1}), sent({0, 0, 0, 0})));
  EXPECT_EQ(s.state(), State::ClientInit);
  EXPECT_EQ(s.minor(), 8);
}

TEST(RfbHandshake, WholeHandshakeInOneCall) {
  RfbServer s;
  EXPECT_THAT(events_of(s, cat({text("RFB 003.008\n"), {1, 1}}), 1280, 720),
              testing::ElementsAre(sent({1, 1}), sent({0, 0, 0, 0}),
                                   sent(server_init(1280, 720, "Kestova Support")),
                                   RfbEvent{RfbEvent::Ready{}}));
  EXPECT_EQ(s.state(), State::Normal);
}

TEST(RfbHandshake, Version37HasNoSecurityResult) {
  RfbServer s;
  EXPECT_THAT(events_of(s, text("RFB 003.007\n")), testing::ElementsAre(sent({1, 1})));
  EXPECT_TRUE(events_of(s, {1}).empty());
  EXPECT_EQ(s.state(), State::ClientInit);
  EXPECT_THAT(events_of(s, {0}, 640, 480),
              testing::ElementsAre(sent(server_init(640, 480, "Kestova Support")),
                                   RfbEvent{RfbEvent::Ready{}}));
}

TEST(RfbHandshake, Version33ChoosesNoneAndSkipsSecurity) {
  RfbServer s;
  EXPECT_THAT(events_of(s, text("RFB 003.003\n")), testing::ElementsAre(sent({0, 0, 0, 1})));
  EXPECT_EQ(s.state(), State::ClientInit);
  EXPECT_EQ(s.minor(), 3);
  // The very next byte is ClientInit, even one that looks like a type.
  const auto events = events_of(s, {7});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(s.state(), State::Normal);
}

TEST(RfbHandshake, OtherMinorVersionsAreServedAs38) {
  for (const Bytes& version : {text("RFB 003.889\n"), text("RFB 003.005\n"),
                               cat({text("RFB 003."), {0xff, 0xfe, 0x80, 0x0a}})}) {
    RfbServer s;
    EXPECT_THAT(events_of(s, version), testing::ElementsAre(sent({1, 1})));
    EXPECT_EQ(s.minor(), 8);
    EXPECT_EQ(s.state(), State::Security);
  }
}

TEST(RfbHandshake, ForeignVersionIsRefusedWithEscapedText) {
  RfbServer s;
  const RfbError e = error_of(s, text("RFB 004.001\n"));
  EXPECT_EQ(e.kind, RfbError::Kind::Version);
  EXPECT_EQ(e.display(), "unsupported RFB version \"RFB 004.001\\n\"");

  RfbServer binary;
  EXPECT_EQ(error_of(binary, Bytes{'G', 'E', 'T', ' ', '/', 0xff, 1, 2, 3, 4, 5, '\n'}).display(),
            "unsupported RFB version \"GET /\xef\xbf\xbd\\u{1}\\u{2}\\u{3}\\u{4}\\u{5}\\n\"");
}

TEST(RfbHandshake, VersionArrivesByteByByte) {
  RfbServer s;
  const Bytes v = text("RFB 003.008\n");
  EXPECT_TRUE(events_of(s, Bytes(v.begin(), v.end() - 1)).empty());
  EXPECT_EQ(s.state(), State::ProtocolVersion);
  EXPECT_THAT(events_of(s, {'\n'}), testing::ElementsAre(sent({1, 1})));
}

TEST(RfbHandshake, SecurityOtherThanNoneFails) {
  RfbServer s;
  events_of(s, text("RFB 003.008\n"));
  const RfbError e = error_of(s, {2});
  EXPECT_EQ(e, RfbError::security(2));
  EXPECT_EQ(e.display(), "viewer chose security type 2");
}

TEST(RfbHandshake, ServerInitBytesFor1280x720) {
  const Bytes expected = cat({{0x05, 0x00, 0x02, 0xd0, 0x20, 0x18, 0x00, 0x01, 0x00, 0xff, 0x00,
                               0xff, 0x00, 0xff, 0x10, 0x08, 0x00, 0, 0, 0, 0x00, 0x00, 0x00, 0x0f},
                              text("Kestova Support")});
  EXPECT_EQ(server_init(1280, 720, "Kestova Support"), expected);
}

TEST(RfbMessages, PixelFormatAcceptAndRefuse) {
  struct Case {
    const char* name;
    Bytes message;
    bool accepted;
  };
  const Case cases[] = {
      {"bpp 24", pixel_format(24, 24, 0, 1, 255, 255, 255, 16, 8, 0), false},
      {"bpp 16 shift 16", pixel_format(16, 16, 0, 1, 31, 63, 31, 16, 5, 0), false},
      {"not true colour", pixel_format(32, 24, 0, 0, 255, 255, 255, 16, 8, 0), false},
      {"zero max", pixel_format(32, 24, 0, 1, 255, 0, 255, 16, 8, 0), false},
      {"bpp 8 332", pixel_format(8, 8, 0, 1, 7, 7, 3, 0, 3, 6), true},
      {"bpp 16 565 big", pixel_format(16, 16, 2, 1, 31, 63, 31, 11, 5, 0), true},
      {"bpp 32 shift 31", pixel_format(32, 0, 0, 1, 1, 1, 1, 31, 30, 29), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    RfbServer s = normal_server();
    FeedResult r = s.feed(c.message, 1, 1);
    if (!c.accepted) {
      ASSERT_TRUE(std::holds_alternative<RfbError>(r));
      EXPECT_EQ(std::get<RfbError>(r).display(), "unsupported pixel format");
      continue;
    }
    const auto& events = std::get<std::vector<RfbEvent>>(r);
    ASSERT_EQ(events.size(), 1u);
    const auto* pf = events[0].get_if<RfbEvent::SetPixelFormat>();
    ASSERT_TRUE(pf);
    EXPECT_EQ(pf->format.bits_per_pixel, c.message[4]);
    EXPECT_EQ(pf->format.depth, c.message[5]);
    EXPECT_EQ(pf->format.big_endian, c.message[6] != 0);
    EXPECT_EQ(pf->format.red_max, (c.message[8] << 8) | c.message[9]);
    EXPECT_EQ(pf->format.blue_shift, c.message[16]);
  }
}

TEST(RfbMessages, SetEncodingsFlags) {
  RfbServer s = normal_server();
  EXPECT_THAT(events_of(s, set_encodings({16, 7, -223})),
              testing::ElementsAre(RfbEvent{RfbEvent::SetEncodings{{true, true}}}));
  EXPECT_THAT(events_of(s, set_encodings({})),
              testing::ElementsAre(RfbEvent{RfbEvent::SetEncodings{{false, false}}}));
  EXPECT_THAT(events_of(s, set_encodings({0, -239, 1, -224, 7, 7})),
              testing::ElementsAre(RfbEvent{RfbEvent::SetEncodings{{true, false}}}));
}

TEST(RfbMessages, LargestSetEncodingsWaitsForAllItsBytes) {
  RfbServer s = normal_server();
  Bytes head = {2, 0, 0xff, 0xff};
  EXPECT_TRUE(events_of(s, head).empty());
  Bytes body(4 * 65535 - 1, 0);
  EXPECT_TRUE(events_of(s, body).empty());
  EXPECT_EQ(s.buffered(), 4u + 4 * 65535 - 1);
  EXPECT_THAT(events_of(s, {0xdf}), testing::ElementsAre(RfbEvent{RfbEvent::SetEncodings{}}));
  EXPECT_EQ(s.buffered(), 0u);
}

TEST(RfbMessages, RequestKeyPointerAndFlags) {
  RfbServer s = normal_server();
  const Bytes run = cat({{3, 0, 0x00, 0x01, 0x00, 0x02, 0x05, 0x00, 0x02, 0xd0},
                         {3, 9, 0, 0, 0, 0, 0, 0, 0, 0},
                         {4, 5, 0, 0, 0x00, 0x00, 0xff, 0xe1},
                         {4, 0, 0, 0, 0x00, 0x00, 0x00, 0x61},
                         {5, 0x85, 0x01, 0x00, 0xff, 0xff}});
  EXPECT_THAT(events_of(s, run),
              testing::ElementsAre(RfbEvent{UpdateRequest{false, 1, 2, 1280, 720}},
                                   RfbEvent{UpdateRequest{true, 0, 0, 0, 0}},
                                   RfbEvent{RfbEvent::Key{0xffe1, true}},
                                   RfbEvent{RfbEvent::Key{0x61, false}},
                                   RfbEvent{RfbEvent::Pointer{0x85, 256, 65535}}));
}

TEST(RfbMessages, CutTextAtTheLimitIsWaitedForAndDropped) {
  RfbServer s = normal_server();
  EXPECT_TRUE(events_of(s, cut_text_head(1'048'576)).empty());
  EXPECT_TRUE(events_of(s, Bytes(1'048'575, 'x')).empty());
  // A request behind the unfinished text waits for it.
  EXPECT_TRUE(events_of(s, cat({{'x'}, {3, 1, 0, 0, 0, 0, 0, 1, 0, 1}})).size() == 1);
  EXPECT_EQ(s.buffered(), 0u);

  RfbServer t = normal_server();
  EXPECT_TRUE(events_of(t, cat({cut_text_head(-3), {'a', 'b'}})).empty());
  EXPECT_THAT(events_of(t, cat({{'c'}, {5, 1, 0, 1, 0, 1}})),
              testing::ElementsAre(RfbEvent{RfbEvent::Pointer{1, 1, 1}}));
}

TEST(RfbMessages, CutTextOverTheLimitFailsAtItsHead) {
  for (std::int32_t length : {1'048'577, -1'048'577, std::numeric_limits<std::int32_t>::min(),
                              std::numeric_limits<std::int32_t>::max()}) {
    RfbServer s = normal_server();
    EXPECT_EQ(error_of(s, cut_text_head(length)), RfbError::too_large()) << length;
  }
}

TEST(RfbMessages, UnknownTypesFail) {
  for (int type = 1; type < 256; type = type == 1 ? 7 : type + 1) {
    RfbServer s = normal_server();
    const RfbError e = error_of(s, {std::uint8_t(type)});
    EXPECT_EQ(e, RfbError::unknown_message(std::uint8_t(type)));
  }
}

TEST(RfbMessages, FailureDiscardsEarlierEventsOfTheCall) {
  RfbServer s;
  // A whole handshake, a request and then type 150: only the error comes back.
  const Bytes run = cat({text("RFB 003.008\n"), {1, 0}, {3, 0, 0, 0, 0, 0, 0, 1, 0, 1}, {150}});
  EXPECT_EQ(error_of(s, run), RfbError::unknown_message(150));
}

TEST(RfbMessages, FloodOfSmallMessagesKeepsOnlyThePartialUnit) {
  RfbServer s = normal_server();
  Bytes flood;
  for (int i = 0; i < 200'000; ++i) flood.insert(flood.end(), {5, 0, 0, 1, 0, 2});
  flood.insert(flood.end(), {5, 0, 0});  // a partial one at the end
  const auto events = events_of(s, flood);
  EXPECT_EQ(events.size(), 200'000u);
  EXPECT_EQ(s.buffered(), 3u);
  // Byte-by-byte delivery gives the same events.
  RfbServer t = normal_server();
  std::size_t count = 0;
  for (std::size_t i = 0; i < 6000; ++i) count += events_of(t, {flood[i]}).size();
  EXPECT_EQ(count, 1000u);
}

}  // namespace
}  // namespace zov_desktop::rfb::server
