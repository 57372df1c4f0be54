// A viewer no one here wrote (libvncclient) against RfbServer and Encoder
// over a loopback socket.

#include <gtest/gtest.h>
#include <rfb/rfbclient.h>

#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <tuple>

#include "harness.h"

namespace zov_desktop::rfb::test {
namespace {

using Rect = std::tuple<int, int, int, int>;

constexpr std::uint32_t W = 320;
constexpr std::uint32_t H = 197;  // the last tile row is 5 rows high

void set_pixel(frame::Frame& f, std::uint32_t x, std::uint32_t y, std::uint8_t r, std::uint8_t g,
               std::uint8_t b) {
  std::uint8_t* p = &f.pixels[(std::size_t{y} * f.width + x) * 4];
  p[0] = b;
  p[1] = g;
  p[2] = r;
  p[3] = 0;
}

// Tile row 0 one flat colour (a Tight fill), rows 1 and 2 smooth gradients
// (JPEG), row 3 noise 5 rows high (basic zlib).
frame::Frame test_picture() {
  frame::Frame f = frame::Frame::blank(W, H);
  std::uint32_t state = 12345;
  for (std::uint32_t y = 0; y < H; ++y) {
    for (std::uint32_t x = 0; x < W; ++x) {
      if (y < 64) {
        set_pixel(f, x, y, 30, 120, 200);
      } else if (y < 192) {
        set_pixel(f, x, y, static_cast<std::uint8_t>(x * 255 / W), static_cast<std::uint8_t>(y),
                  static_cast<std::uint8_t>(255 - x * 200 / W));
      } else {
        state = state * 1664525u + 1013904223u;
        set_pixel(f, x, y, static_cast<std::uint8_t>(state >> 24), static_cast<std::uint8_t>(state >> 16),
                  static_cast<std::uint8_t>(state >> 8));
      }
    }
  }
  return f;
}

struct Viewer {
  rfbClient* client = nullptr;
  std::vector<Rect> rects;  // since the last clear
  int finished = 0;

  ~Viewer() {
    if (!client) return;
    free(client->frameBuffer);  // the default allocator's; cleanup leaves it
    rfbClientCleanup(client);
  }

  static Viewer& of(rfbClient* c) { return *static_cast<Viewer*>(rfbClientGetClientData(c, nullptr)); }

  bool connect(std::uint16_t port, int bits_per_sample, int bytes_per_pixel, const char* encodings) {
    client = rfbGetClient(bits_per_sample, 3, bytes_per_pixel);
    rfbClientSetClientData(client, nullptr, this);
    free(client->serverHost);
    client->serverHost = strdup("127.0.0.1");
    client->serverPort = port;
    client->appData.encodingsString = encodings;
    client->GotFrameBufferUpdate = [](rfbClient* c, int x, int y, int w, int h) {
      of(c).rects.emplace_back(x, y, w, h);
    };
    client->FinishedFrameBufferUpdate = [](rfbClient* c) { ++of(c).finished; };
    if (!rfbInitClient(client, nullptr, nullptr)) {
      client = nullptr;  // rfbInitClient has freed it
      return false;
    }
    return true;
  }

  // Handles server messages until `done` holds; false on a timeout or a
  // broken connection.
  bool pump_until(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      const int n = WaitForMessage(client, 50'000);
      if (n < 0) return false;
      if (n > 0 && !HandleRFBServerMessage(client)) return false;
    }
    return true;
  }

  // The viewer's framebuffer pixel at (x, y), as red, green, blue in the
  // viewer's own component ranges.
  std::tuple<unsigned, unsigned, unsigned> pixel(std::uint32_t x, std::uint32_t y) const {
    const rfbPixelFormat& pf = client->format;
    const unsigned bpp = pf.bitsPerPixel / 8;
    const std::uint8_t* p = client->frameBuffer + (std::size_t{y} * client->width + x) * bpp;
    std::uint32_t v = 0;
    for (unsigned k = 0; k < bpp; ++k) v |= std::uint32_t{p[k]} << (8 * k);  // host order: little
    return {(v >> pf.redShift) & pf.redMax, (v >> pf.greenShift) & pf.greenMax,
            (v >> pf.blueShift) & pf.blueMax};
  }
};

void quiet(const char*, ...) {}

}  // namespace
}  // namespace zov_desktop::rfb::test

// libvncclient keeps its JPEG decompressor after rfbClientCleanup; that is
// the peer's leak, not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:tjInitDecompress\n"; }

namespace zov_desktop::rfb::test {
namespace {

struct Region {
  std::uint32_t y0, y1;
  bool exact;
};

// Compares the viewer's framebuffer with the picture, each component scaled
// to the viewer's range as Raw does.
void expect_matches(const Viewer& v, const frame::Frame& f, const std::vector<Region>& regions) {
  const rfbPixelFormat& pf = v.client->format;
  for (const Region& region : regions) {
    int worst = 0;
    double total = 0;
    std::size_t count = 0, mismatches = 0;
    for (std::uint32_t y = region.y0; y < region.y1; ++y) {
      for (std::uint32_t x = 0; x < f.width; ++x) {
        const std::uint8_t* p = &f.pixels[(std::size_t{y} * f.width + x) * 4];
        const unsigned want[3] = {(pf.redMax * p[2] + 127u) / 255u, (pf.greenMax * p[1] + 127u) / 255u,
                                  (pf.blueMax * p[0] + 127u) / 255u};
        const auto [r, g, b] = v.pixel(x, y);
        const unsigned got[3] = {r, g, b};
        for (int k = 0; k < 3; ++k) {
          const int d = std::abs(static_cast<int>(got[k]) - static_cast<int>(want[k]));
          worst = std::max(worst, d);
          total += d;
          ++count;
          if (d != 0) ++mismatches;
        }
      }
    }
    if (region.exact) {
      EXPECT_EQ(mismatches, 0u) << "rows " << region.y0 << ".." << region.y1;
    } else {
      // JPEG at quality 60 on smooth gradients.
      EXPECT_LE(worst, 24) << "rows " << region.y0 << ".." << region.y1;
      EXPECT_LE(total / static_cast<double>(count), 3.0) << "rows " << region.y0 << ".." << region.y1;
    }
  }
}

struct InteropCase {
  const char* name;
  int bits_per_sample;
  int bytes_per_pixel;
  const char* encodings;
  bool jpeg;  // rows 64 to 191 go out as JPEG
};

void PrintTo(const InteropCase& c, std::ostream* out) { *out << c.name; }

class ViewerInterop : public testing::TestWithParam<InteropCase> {
 protected:
  static void SetUpTestSuite() {
    rfbClientLog = quiet;
    rfbClientErr = quiet;
  }
};

TEST_P(ViewerInterop, FullThenOneTileIncremental) {
  const InteropCase& c = GetParam();
  frame::Frame picture = test_picture();
  Harness harness(picture);
  Viewer viewer;
  ASSERT_TRUE(viewer.connect(harness.port(), c.bits_per_sample, c.bytes_per_pixel, c.encodings))
      << harness.error().value_or("");
  EXPECT_EQ(viewer.client->width, static_cast<int>(W));
  EXPECT_EQ(viewer.client->height, static_cast<int>(H));
  EXPECT_STREQ(viewer.client->desktopName, "Kestova Support");

  ASSERT_TRUE(viewer.pump_until([&] { return viewer.finished >= 1; })) << harness.error().value_or("");
  EXPECT_EQ(viewer.rects, (std::vector<Rect>{{0, 0, 320, 64}, {0, 64, 320, 64}, {0, 128, 320, 64},
                                             {0, 192, 320, 5}}));
  expect_matches(viewer, picture, {{0, 64, true}, {64, 192, !c.jpeg}, {192, H, true}});

  // One changed tile: the viewer's incremental request gets exactly it.
  viewer.rects.clear();
  const int before = viewer.finished;
  for (std::uint32_t y = 0; y < 64; ++y) {
    for (std::uint32_t x = 128; x < 192; ++x) set_pixel(picture, x, y, 250, 10, 90);
  }
  // And one pixel of tile (2, 2), slightly, so the JPEG bound still holds.
  picture.pixels[(std::size_t{190} * W + 140) * 4 + 2] ^= 4;
  harness.set_picture(picture);
  ASSERT_TRUE(viewer.pump_until([&] { return viewer.finished > before; })) << harness.error().value_or("");
  EXPECT_EQ(viewer.rects, (std::vector<Rect>{{128, 0, 64, 64}, {128, 128, 64, 64}}));
  expect_matches(viewer, picture, {{0, 64, true}, {64, 192, !c.jpeg}, {192, H, true}});
  EXPECT_FALSE(harness.error()) << *harness.error();
}

INSTANTIATE_TEST_SUITE_P(
    Libvncclient, ViewerInterop,
    testing::Values(InteropCase{"Tight", 8, 4, "tight", true},
                    InteropCase{"Raw32", 8, 4, "raw", false},
                    // Lists Tight but asks for 16 bits: Raw in its format.
                    InteropCase{"Raw16", 5, 2, "tight raw", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zov_desktop::rfb::test
