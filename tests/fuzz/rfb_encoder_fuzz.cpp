// Viewer bytes applied to the encoder as the streaming thread applies them
// (pixel format, encodings, update requests, quality changes, size changes
// with and without DesktopSize), over a picture that changes between frame
// steps. Every update parses back: rectangles on the tile grid inside the
// framebuffer, the encoding the viewer's choice calls for, exact Raw
// lengths, Tight fills and basic data equal to the picture (basic data
// through one zlib stream kept across updates), JPEG data that is one
// whole image, and nothing left over. A second encoder told that anything
// may have changed gives the same bytes as the one told where the picture
// changed.

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "frame/blit.h"
#include "frame/changes.h"
#include "frame/frame.h"
#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "fuzz/support/update_reader.h"
#include "rfb/encoder/encoder.h"
#include "rfb/server/rfb_server.h"
#include "stream/output.h"

namespace {

using namespace zov_desktop;
using rfb::server::RfbEvent;

// Tight is expected when the viewer listed it and its pixels are 32-bit true colour with depth 24
// and maxima of 255. Any other format, such as 16 bits per pixel, falls back to Raw even if Tight
// was listed.
bool uses_tight(const rfb::encoder::Encoder& e) {
  const auto& f = e.pixel_format();
  return e.encodings().tight && f.true_colour && f.bits_per_pixel == 32 && f.depth == 24 && f.red_max == 255 &&
         f.green_max == 255 && f.blue_max == 255;
}

// The picture's pixels of a rectangle as TPIXELs.
std::vector<std::uint8_t> tpixels(const frame::Frame& f, std::uint32_t x, std::uint32_t y, std::uint32_t w,
                                  std::uint32_t h) {
  std::vector<std::uint8_t> out;
  for (std::uint32_t r = y; r < y + h; ++r) {
    for (std::uint32_t c = x; c < x + w; ++c) {
      // Frame pixels are four bytes in the order blue, green, red and one more; a TPIXEL is red,
      // green, blue. Stored bytes 10, 20, 30, 255 come out as 30, 20, 10.
      const auto* p = &f.pixels[(std::size_t{r} * f.width + c) * 4];
      out.insert(out.end(), {p[2], p[1], p[0]});
    }
  }
  return out;
}

// The picture must be the exact frame given to the encoder, after any graying and stretching. The
// inflater must be the same one for all updates of a run, since the compressed data continues one
// stream.
void check_update(const std::vector<std::uint8_t>& update, const frame::Frame& picture,
                  const rfb::encoder::Encoder& encoder, zov_desktop::fuzz::Inflater& zlib) {
  zov_desktop::fuzz::Reader r(update);
  FUZZ_CHECK(r.u8() == 0 && r.u8() == 0);
  const std::uint32_t rects = r.u16();
  const bool tight = uses_tight(encoder);
  for (std::uint32_t i = 0; i < rects; ++i) {
    const std::uint32_t x = r.u16(), y = r.u16(), w = r.u16(), h = r.u16();
    const auto encoding = static_cast<std::int32_t>(r.u32());
    // The coordinates are 16-bit values held in 32 bits, so the sums cannot wrap round and hide a
    // rectangle that leaves the picture.
    FUZZ_CHECK(w > 0 && h > 0 && x + w <= picture.width && y + h <= picture.height);
    // Rectangles start on multiples of 64 and are at most 1024 by 64, so a full row of a picture
    // 1100 wide needs at least two.
    FUZZ_CHECK(x % 64 == 0 && y % 64 == 0 && w <= 1024 && h <= 64);
    FUZZ_CHECK(encoding == (tight ? 7 : 0));
    if (!tight) {
      // Raw is checked by length alone: 64 by 64 at 16 bits per pixel must take 8192 bytes. A
      // wrong length shifts everything read after it.
      r.take(std::size_t{w} * h * (encoder.pixel_format().bits_per_pixel / 8));
      continue;
    }
    const std::uint32_t control = r.u8();
    const auto pixels = tpixels(picture, x, y, w, h);
    // A fill carries one colour for the whole rectangle, so each pixel of the picture there has to
    // equal it.
    if (control == 0x80) {
      const auto colour = r.take(3);
      for (std::size_t k = 0; k < pixels.size(); ++k) FUZZ_CHECK(pixels[k] == colour[k % 3]);
    } else if (control == 0x90) {
      // JPEG has a minimum size: 8 by 8 is only 64 pixels and too small, while 16 by 16 just
      // reaches 256. The data is lossy, so just its start and end markers are compared, not its
      // pixels.
      FUZZ_CHECK(w >= 8 && h >= 8 && w * h >= 256);
      const auto jpeg = r.take(r.compact_len());
      FUZZ_CHECK(jpeg.size() >= 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
      FUZZ_CHECK(jpeg[jpeg.size() - 2] == 0xFF && jpeg[jpeg.size() - 1] == 0xD9);
    } else {
      FUZZ_CHECK(control == 0x00);
      // Tight sends basic data under 12 bytes as it is, without a length or compression: three
      // pixels are 9 raw bytes, four are 12 and go through zlib.
      if (pixels.size() < 12) {
        const auto raw = r.take(pixels.size());
        FUZZ_CHECK(std::equal(raw.begin(), raw.end(), pixels.begin()));
      } else {
        const auto inflated = zlib.run(r.take(r.compact_len()), pixels.size());
        FUZZ_CHECK(inflated == pixels);
      }
    }
  }
  FUZZ_CHECK(r.done());
}

// Fills one rectangle and records it in changed. The sizes are taken from what is left beyond the
// corner: at x = 70 in a width of 100, w is between 1 and 30, so the rectangle is never empty and
// never leaves the frame.
void paint(frame::Frame& f, zov_desktop::fuzz::Input& in, frame::Changes& changed) {
  const std::uint32_t x = in.u16() % f.width, y = in.u16() % f.height;
  const std::uint32_t w = 1 + in.u16() % (f.width - x), h = 1 + in.u16() % (f.height - y);
  const std::uint8_t b = in.u8(), g = in.u8(), red = in.u8();
  changed.add(frame::Rect{x, y, w, h});
  for (std::uint32_t row = y; row < y + h; ++row) {
    for (std::uint32_t col = x; col < x + w; ++col) {
      auto* p = &f.pixels[(std::size_t{row} * f.width + col) * 4];
      p[0] = b, p[1] = g, p[2] = red, p[3] = 255;
    }
  }
}

// Sizes run from 1 by 1 to 1100 by 150, enough to pass the 1024 width limit and to span three rows
// of tiles. Neither side can be 0, which the remainders taken elsewhere depend on.
frame::Frame picture_of(zov_desktop::fuzz::Input& in) {
  const std::uint32_t w = 1 + in.u16() % 1100;
  const std::uint32_t h = 1 + in.u8() % 150;
  return frame::Frame::blank(w, h);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  zov_desktop::fuzz::Input in(data, size);
  frame::Frame picture = picture_of(in);
  // The size the viewer believes in. It can differ from the picture's size after a picture change,
  // until a frame step settles it.
  std::uint32_t fb_width = picture.width, fb_height = picture.height;
  std::uint32_t quality = 1 + in.u8() % 9;
  bool gray = in.u8() & 1;

  rfb::server::RfbServer server;
  // The version line, security type 1 (None) and a ClientInit byte, fed in one call so that the
  // input's viewer bytes start in the normal state.
  static constexpr std::uint8_t kHandshake[] = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1};
  FUZZ_CHECK(std::holds_alternative<std::vector<RfbEvent>>(server.feed(kHandshake, 1, 1)));
  rfb::encoder::Encoder encoder(quality, gray);
  rfb::encoder::Encoder reference(quality, gray);
  // Every change of settings goes to both encoders, so the list of changes passed to update is the
  // one thing in which they differ.
  const auto both = [&](auto&& f) {
    f(encoder);
    f(reference);
  };
  zov_desktop::fuzz::Inflater zlib;
  std::optional<rfb::UpdateRequest> pending;
  frame::Changes changed = frame::Changes::all();  // since the last frame step

  while (!in.empty()) {
    switch (in.u8() % 6) {
      case 0: {  // viewer bytes, applied as the streaming thread applies them
        auto fed = server.feed(in.take(in.u8()), std::uint16_t(fb_width), std::uint16_t(fb_height));
        if (!std::holds_alternative<std::vector<RfbEvent>>(fed)) return 0;  // the stream ends
        for (const auto& event : std::get<std::vector<RfbEvent>>(fed)) {
          if (const auto* f = event.get_if<RfbEvent::SetPixelFormat>()) {
            both([&](auto& e) {
              e.set_pixel_format(f->format);
              e.mark_all_stale();
            });
          } else if (const auto* list = event.get_if<RfbEvent::SetEncodings>()) {
            both([&](auto& e) {
              e.set_encodings(list->encodings);
              e.mark_all_stale();
            });
          } else if (const auto* request = event.get_if<RfbEvent::UpdateRequest>()) {
            // A request that is not incremental asks for the content again even where nothing
            // changed, hence the stale mark. A newer request replaces one still pending.
            if (!request->incremental) both([](auto& e) { e.mark_all_stale(); });
            pending = *request;
          }
        }
        break;
      }
      case 1:
        paint(picture, in, changed);
        break;
      case 2: {  // noise over whole rows
        const std::size_t at = in.u32() % picture.pixels.size();
        const auto noise = in.take(in.u8());
        const std::size_t n = std::min(noise.size(), picture.pixels.size() - at);
        std::copy_n(noise.begin(), n, picture.pixels.begin() + std::ptrdiff_t(at));
        const auto first_row = std::uint32_t(at / picture.stride());
        // The last byte written decides the last row. With a stride of 400, 20 bytes at offset 390
        // end at 409 and touch rows 0 and 1. The max keeps an empty take from going below zero; it
        // then reports one row that did not change.
        const auto last_row = std::uint32_t((at + std::max<std::size_t>(n, 1) - 1) / picture.stride());
        changed.add(frame::Rect{0, first_row, picture.width, last_row - first_row + 1});
        break;
      }
      case 3: {  // a frame step
        // Without a request nothing is sent, and changed keeps gathering for a later step.
        if (!pending) break;
        frame::Frame shot = picture;
        frame::Changes told = changed;
        changed.clear();
        // Graying works on the copy, so the picture keeps its colours for when gray is switched
        // off.
        if (gray) stream::to_gray(shot);
        if (shot.width != fb_width || shot.height != fb_height) {
          if (encoder.encodings().desktop_size) {
            // The new size takes up the request, so no update follows until the viewer asks again.
            // The recorded changes can be dropped because both encoders forget what was shown.
            fb_width = shot.width, fb_height = shot.height;
            both([](auto& e) { e.forget_shown(); });
            pending.reset();
            break;
          }
          frame::Frame stretched = frame::Frame::blank(fb_width, fb_height);
          frame::blit_scaled(shot.pixels.data(), shot.width, shot.height, shot.stride(), stretched, 0, 0, fb_width,
                             fb_height);
          shot = std::move(stretched);
          // The recorded rectangles are in the picture's coordinates and no longer fit the
          // stretched frame, so the whole frame counts as changed.
          told = frame::Changes::all();
        }
        const auto update = encoder.update(shot, *pending, told);
        FUZZ_CHECK(update == reference.update(shot, *pending, frame::Changes::all()));
        if (!update) {
          // No update is a valid answer to an incremental request alone. The request stays pending
          // and is tried again at the next frame step.
          FUZZ_CHECK(pending->incremental);
          break;
        }
        check_update(*update, shot, encoder, zlib);
        pending.reset();
        break;
      }
      case 4:
        picture = picture_of(in);
        changed = frame::Changes::all();
        break;
      case 5:
        quality = 1 + in.u8() % 9;
        // A new colour choice makes the whole picture new, as the stream
        // takes it whole again.
        if (const bool was = gray; (gray = in.u8() & 1) != was) changed = frame::Changes::all();
        // Unchanged settings leave the encoders alone; marking them stale regardless would force
        // content to be sent again and hide errors in change tracking.
        if (quality != encoder.jpeg_quality() || gray != encoder.gray()) {
          both([&](auto& e) {
            e.set_quality(quality, gray);
            e.mark_all_stale();
          });
        }
        break;
    }
  }
  return 0;
}
