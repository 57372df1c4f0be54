/*
 * Checks the encoder through its output: pictures go into update, and the bytes that come back are
 * parsed into rectangles whose place, encoding and data are compared with expected ones. The
 * encoder keeps state between calls, namely the picture last shown, a number for each tile and a
 * zlib stream, so the order of updates within a test matters. Tests of incremental requests
 * therefore often send a full update first and then change the picture or the state. Small
 * generated pictures steer which encoding is chosen.
 */
#include "rfb/encoder/encoder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <turbojpeg.h>
#include <zlib.h>

#include <tuple>

#include "rfb/encoder/tight.h"
#include "update_parser.h"

namespace zov_desktop::rfb::encoder {
namespace {

using Bytes = std::vector<std::uint8_t>;
using test::ParsedRect;
using test::parse_update;

// Non-incremental: tiles in the region are sent whether they changed or not. The default size
// reaches past the pictures used here and relies on the encoder clipping it.
constexpr UpdateRequest full(std::uint16_t w = 65535, std::uint16_t h = 65535) {
  return {false, 0, 0, w, h};
}
// Incremental: only tiles that changed or are stale are sent, and update returns nothing when
// there are none.
constexpr UpdateRequest incremental(std::uint16_t w = 65535, std::uint16_t h = 65535) {
  return {true, 0, 0, w, h};
}

// A picture whose every pixel differs from its neighbours, so no rectangle
// is a fill.
frame::Frame noise(std::uint32_t w, std::uint32_t h, std::uint32_t seed = 1) {
  frame::Frame f = frame::Frame::blank(w, h);
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < f.pixels.size(); ++i) {
    // Unsigned arithmetic wraps, so the same size and seed give the same picture each time. The
    // top byte is taken because the low bits of such a generator repeat quickly.
    state = state * 1664525u + 1013904223u;
    f.pixels[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return f;
}

frame::Frame solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  frame::Frame f = frame::Frame::blank(w, h);
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
    // Pixels lie in memory as blue, green, red and a fourth byte.
    f.pixels[i] = b;
    f.pixels[i + 1] = g;
    f.pixels[i + 2] = r;
    f.pixels[i + 3] = static_cast<std::uint8_t>(i);  // alpha varies; it is not colour
  }
  return f;
}

void poke(frame::Frame& f, std::uint32_t x, std::uint32_t y) {
  // XOR with a non-zero value is sure to change the blue byte, whatever it was. A second poke at
  // the same pixel would restore it.
  f.pixels[(std::size_t{y} * f.width + x) * 4] ^= 0x55;
}

Encoder tight_encoder() {
  Encoder e;
  e.set_encodings({true, true});
  return e;
}

using Geometry = std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>;
std::vector<Geometry> geometry(const std::vector<ParsedRect>& rects) {
  std::vector<Geometry> out;
  for (const auto& r : rects) out.emplace_back(r.x, r.y, r.w, r.h);
  return out;
}

// A missing update is recorded as a failure and gives an empty list. bpp is in bytes, not bits,
// and must match the pixel format set on the encoder for Raw data to be parsed.
std::vector<ParsedRect> update_rects(Encoder& e, const frame::Frame& f, const UpdateRequest& req,
                                     unsigned bpp = 4) {
  const auto bytes = e.update(f, req);
  if (!bytes) {
    ADD_FAILURE() << "no update";
    return {};
  }
  return parse_update(*bytes, bpp);
}

Bytes inflate_all(z_stream& z, const Bytes& part, std::size_t expected) {
  // The spare 16 bytes let surplus output show up as a longer result instead of being cut off at
  // the expected size.
  Bytes out(expected + 16);
  z.next_in = const_cast<Bytef*>(part.data());
  z.avail_in = static_cast<uInt>(part.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  // z keeps its window from call to call, so the compressed parts must be passed in the order the
  // encoder made them. Z_SYNC_FLUSH hands out what this part yields without needing the end of the
  // stream.
  const int rc = inflate(&z, Z_SYNC_FLUSH);
  EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END) << rc;
  EXPECT_EQ(z.avail_in, 0u);
  const std::size_t produced = out.size() - std::min<std::size_t>(out.size(), z.avail_out);
  return Bytes(out.data(), out.data() + produced);
}

Bytes tpixels(const frame::Frame& f, std::uint32_t x, std::uint32_t y, std::uint32_t w, std::uint32_t h) {
  Bytes out;
  for (std::uint32_t r = y; r < y + h; ++r) {
    for (std::uint32_t c = x; c < x + w; ++c) {
      const std::uint8_t* p = &f.pixels[(std::size_t{r} * f.width + c) * 4];
      // Tight sends three bytes a pixel, red first, so the stored order is reversed and the fourth
      // byte dropped.
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  }
  return out;
}

TEST(EncoderTiles, FirstFullUpdateCoversWholeTiles) {
  Encoder e;
  // 100x70 needs two columns and two rows of 64-pixel tiles. Neighbours in a row are joined,
  // giving one rectangle of 64 + 36 = 100 across, and the lower row is only 70 - 64 = 6 high.
  const auto f = noise(100, 70);
  EXPECT_THAT(geometry(update_rects(e, f, full())),
              testing::ElementsAre(Geometry{0, 0, 100, 64}, Geometry{0, 64, 100, 6}));
  EXPECT_THAT(e.tiles(), testing::ElementsAre(1, 1, 1, 1));
  EXPECT_EQ(e.shown()->pixels, f.pixels);
  EXPECT_FALSE(e.update(f, incremental()));
}

TEST(EncoderTiles, OneChangedPixelSendsItsTile) {
  Encoder e = tight_encoder();
  auto f = noise(640, 480);
  e.update(f, full());
  // Pixel (209, 168) lies in column 3, row 2, so the tile sent starts at (192, 128).
  poke(f, 3 * 64 + 17, 2 * 64 + 40);
  EXPECT_THAT(geometry(update_rects(e, f, incremental())),
              testing::ElementsAre(Geometry{192, 128, 64, 64}));
  // A request that does not cover the tile sends nothing, and the tile
  // stays due for a later request.
  poke(f, 3 * 64, 2 * 64);
  EXPECT_FALSE(e.update(f, {true, 0, 0, 100, 100}));
  // One requested pixel inside the tile is enough to have the whole tile sent.
  EXPECT_THAT(geometry(update_rects(e, f, {true, 200, 130, 1, 1})),
              testing::ElementsAre(Geometry{192, 128, 64, 64}));
}

TEST(EncoderTiles, RunsStopAtSixteenTilesAndAtUnchangedTiles) {
  Encoder e;
  auto f = noise(1600, 128);
  e.update(f, full());
  // Twenty changed tiles in the second row make one run of 16 (1024 pixels) and one of 4 (256
  // pixels).
  for (std::uint32_t c = 0; c < 20; ++c) poke(f, c * 64 + 1, 64 + 3);
  poke(f, 22 * 64, 70);  // tile 22, after an unchanged tile 20 and 21
  EXPECT_THAT(geometry(update_rects(e, f, incremental())),
              testing::ElementsAre(Geometry{0, 64, 1024, 64}, Geometry{1024, 64, 256, 64},
                                   Geometry{1408, 64, 64, 64}));
  // Non-incremental: every tile counts, runs of 16 cut at the picture edge.
  EXPECT_THAT(geometry(update_rects(e, f, full())),
              testing::ElementsAre(Geometry{0, 0, 1024, 64}, Geometry{1024, 0, 576, 64},
                                   Geometry{0, 64, 1024, 64}, Geometry{1024, 64, 576, 64}));
}

TEST(EncoderTiles, StaleTileIsSentWholeForAOnePixelRequest) {
  Encoder e;
  const auto f = noise(256, 256);
  e.update(f, full());
  e.mark_all_stale();
  EXPECT_THAT(e.tiles(), testing::Each(0));
  // Pixel (70, 70) is in the tile that starts at (64, 64); the other stale tiles remain due.
  EXPECT_THAT(geometry(update_rects(e, f, {true, 70, 70, 1, 1})),
              testing::ElementsAre(Geometry{64, 64, 64, 64}));
  // Marked stale, the rest of the region is resent although shown matches.
  EXPECT_THAT(geometry(update_rects(e, f, {true, 0, 0, 256, 64})),
              testing::ElementsAre(Geometry{0, 0, 256, 64}));
}

TEST(EncoderTiles, EmptyOrOutsideRegion) {
  Encoder e;
  const auto f = noise(100, 70);
  // The regions start just past the right edge, start just past the bottom, have no width, have no
  // height, or lie far outside. In the last one x + w is 131070, more than 16 bits hold.
  for (const UpdateRequest& r : {UpdateRequest{true, 100, 0, 10, 10}, UpdateRequest{true, 0, 70, 10, 10},
                                 UpdateRequest{true, 5, 5, 0, 10}, UpdateRequest{true, 5, 5, 10, 0},
                                 UpdateRequest{true, 65535, 65535, 65535, 65535}}) {
    EXPECT_FALSE(e.update(f, r));
    UpdateRequest nonincremental = r;
    nonincremental.incremental = false;
    // A non-incremental request is answered even when no tile is covered: message type 0, a
    // padding byte and a 16-bit rectangle count of zero.
    EXPECT_EQ(e.update(f, nonincremental), (Bytes{0, 0, 0, 0}));
  }
  // A request that only reaches into the picture is clipped to it.
  EXPECT_THAT(geometry(update_rects(e, f, {false, 99, 69, 65535, 65535})),
              testing::ElementsAre(Geometry{64, 64, 36, 6}));
}

TEST(EncoderTiles, NewSizeMakesEveryTileStale) {
  Encoder e;
  e.update(noise(100, 70), full());
  const auto bigger = noise(130, 70);
  // The request is incremental, yet everything is sent, because the new size leaves nothing to
  // compare with. 130x70 takes three columns and two rows, hence six tiles.
  EXPECT_THAT(geometry(update_rects(e, bigger, incremental())),
              testing::ElementsAre(Geometry{0, 0, 130, 64}, Geometry{0, 64, 130, 6}));
  EXPECT_EQ(e.tiles().size(), 6u);
  // Forgetting the shown picture has the same effect without a change of size: both rows are sent
  // again.
  e.forget_shown();
  EXPECT_THAT(geometry(update_rects(e, bigger, incremental())), testing::SizeIs(2));
}

TEST(EncoderTight, FillIsRedGreenBlueWhateverTheShifts) {
  for (const bool swapped : {false, true}) {
    Encoder e = tight_encoder();
    if (swapped) {
      PixelFormat pf;
      pf.red_shift = 0;
      pf.blue_shift = 16;
      pf.big_endian = true;
      e.set_pixel_format(pf);
    }
    const auto rects = update_rects(e, solid(64, 64, 0x11, 0x22, 0x33), full());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].encoding, 7);
    // 0x80 is Tight's fill, followed by one colour. The colour ignores the client's shifts and
    // byte order, so both formats expect the same three bytes.
    EXPECT_EQ(rects[0].control, 0x80);
    EXPECT_EQ(rects[0].data, (Bytes{0x11, 0x22, 0x33}));
  }
}

TEST(EncoderTight, JpegFromSixteenBySixteenBasicBelow) {
  struct Case {
    std::uint32_t w, h;
    std::uint8_t control;
  };
  // The sizes sit around two limits. 15x17 is 255 pixels and stays basic, while 16x16 and 8x32 are
  // 256 and become JPEG. 7x64 and 64x7 have 448 pixels but a side under 8, so they stay basic too.
  for (const Case c : {Case{7, 64, 0x00}, Case{15, 17, 0x00}, Case{16, 16, 0x90}, Case{8, 32, 0x90},
                       Case{64, 7, 0x00}, Case{1024, 64, 0x90}}) {
    Encoder e = tight_encoder();
    const auto f = noise(c.w, c.h);
    const auto rects = update_rects(e, f, full());
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].control, c.control) << c.w << "x" << c.h;
  }
}

TEST(EncoderTight, BasicSmallIsUncompressedLargerIsZlibOnOneStream) {
  Encoder e = tight_encoder();
  // Three pixels are 9 bytes, below the 12 at which Tight starts to compress. The 2x2 picture
  // further down is exactly 12 and is compressed.
  const auto tiny = noise(1, 3);
  auto rects = update_rects(e, tiny, full());
  ASSERT_EQ(rects.size(), 1u);
  EXPECT_EQ(rects[0].control, 0x00);
  EXPECT_FALSE(rects[0].compressed);
  EXPECT_EQ(rects[0].data, tpixels(tiny, 0, 0, 1, 3));

  // One inflater serves both compressed rectangles, as in a client; a fresh one for the second
  // would fail for want of a header.
  z_stream z{};
  ASSERT_EQ(inflateInit(&z), Z_OK);
  const auto first = noise(2, 2, 5);
  rects = update_rects(e, first, full());
  ASSERT_TRUE(rects[0].compressed);
  EXPECT_EQ(rects[0].data[0], 0x78);  // zlib header, deflate with a 32 KiB window
  EXPECT_EQ(inflate_all(z, rects[0].data, 12), tpixels(first, 0, 0, 2, 2));

  // A new pixel format or size does not reset the stream: no second header.
  e.set_pixel_format(PixelFormat::server_default());
  const auto second = noise(15, 17, 6);
  rects = update_rects(e, second, full());
  ASSERT_TRUE(rects[0].compressed);
  EXPECT_NE(rects[0].data[0], 0x78);
  EXPECT_EQ(inflate_all(z, rects[0].data, 15 * 17 * 3), tpixels(second, 0, 0, 15, 17));
  inflateEnd(&z);
}

TEST(EncoderTight, JpegUsesTheQualityOfTheLevelAndDecodesClose) {
  const auto f = noise(64, 64);
  for (const std::uint32_t level : {1u, 6u, 9u}) {
    Encoder e(level, false);
    e.set_encodings({true, false});
    const auto rects = update_rects(e, f, full());
    ASSERT_EQ(rects[0].control, 0x90);

    tjhandle c = tjInitCompress();
    // With a null buffer and size 0 TurboJPEG allocates the output itself, which is why it is
    // released with tjFree.
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    // The same pixels are compressed here with 4:2:0 subsampling and a pitch of 64 * 4 = 256
    // bytes. The bytes must match exactly, so the encoder has to use the same settings.
    ASSERT_EQ(tjCompress2(c, f.pixels.data(), 64, 256, 64, TJPF_BGRX, &jpeg, &size, TJSAMP_420,
                          jpeg_quality_of_level(level), 0), 0);
    EXPECT_EQ(rects[0].data, Bytes(jpeg, jpeg + size)) << level;
    tjFree(jpeg);
    tjDestroy(c);
  }
}

TEST(EncoderTight, GrayJpegIsSingleChannelOfGreen) {
  auto f = noise(32, 32);
  // With red and blue set to green, the weights of a grey conversion no longer matter, and the
  // expected grey is simply the green byte.
  for (std::size_t i = 0; i < f.pixels.size(); i += 4) f.pixels[i] = f.pixels[i + 2] = f.pixels[i + 1];
  Encoder e(9, true);
  e.set_encodings({true, false});
  const auto rects = update_rects(e, f, full());
  ASSERT_EQ(rects[0].control, 0x90);
  tjhandle d = tjInitDecompress();
  int w = 0, h = 0, subsamp = -1, colorspace = -1;
  ASSERT_EQ(tjDecompressHeader3(d, rects[0].data.data(), rects[0].data.size(), &w, &h, &subsamp,
                                &colorspace), 0);
  EXPECT_EQ(subsamp, TJSAMP_GRAY);
  Bytes gray(32 * 32);
  ASSERT_EQ(tjDecompress2(d, rects[0].data.data(), rects[0].data.size(), gray.data(), 32, 32, 32,
                          TJPF_GRAY, 0), 0);
  tjDestroy(d);
  int worst = 0;
  for (std::size_t i = 0; i < gray.size(); ++i) worst = std::max(worst, std::abs(gray[i] - f.pixels[i * 4 + 1]));
  EXPECT_LE(worst, 80);  // noise at quality 80: coarse, but the same picture
}

TEST(EncoderRaw, PixelFormats) {
  struct Case {
    const char* name;
    PixelFormat format;
    // In 5-6-5, 8 * 31 / 255 rounds to 1 and 8 * 63 / 255 to 2, giving 1 << 11 | 2 << 5 | 1 =
    // 0x0841. Cutting off instead of rounding would give 0 and 1.
    Bytes red, white, dark_gray;  // dark gray: 8, 8, 8, rounded to each maximum
  };
  PixelFormat le565{31, 63, 31, 16, 16, 11, 5, 0, false, true};
  PixelFormat be565 = le565;
  be565.big_endian = true;
  // Red takes the lowest three bits, green the next three and blue the top two, so pure red is
  // 0x07.
  PixelFormat bgr233{7, 7, 3, 8, 8, 0, 3, 6, false, true};
  // Red has shift 0, so it is the lowest byte of the value and comes last in big-endian order.
  PixelFormat rgbx_be{255, 255, 255, 32, 24, 0, 8, 16, true, true};
  const Case cases[] = {
      {"16 le", le565, {0x00, 0xf8}, {0xff, 0xff}, {0x41, 0x08}},
      {"16 be", be565, {0xf8, 0x00}, {0xff, 0xff}, {0x08, 0x41}},
      {"8", bgr233, {0x07}, {0xff}, {0x00}},
      {"32 be", rgbx_be, {0x00, 0x00, 0x00, 0xff}, {0x00, 0xff, 0xff, 0xff}, {0x00, 0x08, 0x08, 0x08}},
      {"default", PixelFormat::server_default(), {0x00, 0x00, 0xff, 0x00}, {0xff, 0xff, 0xff, 0x00},
       {0x08, 0x08, 0x08, 0x00}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Tight is listed but the format is not the Tight one (except "default"
    // and "32 be", which get Raw because Tight is not listed here).
    Encoder e;
    e.set_encodings({c.format.bits_per_pixel != 32, false});
    e.set_pixel_format(c.format);
    frame::Frame f = solid(3, 1, 255, 0, 0);
    // Pixel 0 stays red; bytes 4 to 6 turn pixel 1 white, and bytes 8 to 10 make pixel 2 dark
    // grey.
    for (int k = 0; k < 3; ++k) f.pixels[4 + k] = 255;
    for (int k = 0; k < 3; ++k) f.pixels[8 + k] = 8;
    const unsigned bpp = c.format.bits_per_pixel / 8;
    const auto rects = update_rects(e, f, full(), bpp);
    ASSERT_EQ(rects.size(), 1u);
    EXPECT_EQ(rects[0].encoding, 0);
    Bytes expected = c.red;
    expected.insert(expected.end(), c.white.begin(), c.white.end());
    expected.insert(expected.end(), c.dark_gray.begin(), c.dark_gray.end());
    EXPECT_EQ(rects[0].data, expected);
  }
}

TEST(EncoderRaw, TightNeedsDepth24AndFullMaxima) {
  Encoder e = tight_encoder();
  PixelFormat depth32 = PixelFormat::server_default();
  // Only the depth differs from the default, and that alone forces Raw although Tight is offered.
  // Restoring the format brings Tight back on the same encoder.
  depth32.depth = 32;
  e.set_pixel_format(depth32);
  EXPECT_EQ(update_rects(e, noise(8, 8), full())[0].encoding, 0);
  e.set_pixel_format(PixelFormat::server_default());
  EXPECT_EQ(update_rects(e, noise(8, 8), full())[0].encoding, 7);
}

}  // namespace
}  // namespace zov_desktop::rfb::encoder
