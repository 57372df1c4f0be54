#pragma once
// Turns the current picture into FramebufferUpdate messages. It keeps its
// own copy of what the viewer shows and a table of 64 x 64 tiles, so an
// incremental request carries only the tiles that changed, merged into
// runs of at most 16 tiles along a tile row. Tight (fill, JPEG, basic zlib)
// when the viewer takes it in 32-bit depth-24 true colour, Raw otherwise.

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "frame/changes.h"
#include "frame/frame.h"
#include "rfb/encoder/deflate.h"
#include "rfb/encoder/jpeg.h"
#include "rfb/encoder/raw.h"
#include "rfb/encodings.h"
#include "rfb/pixel_format.h"
#include "rfb/update_request.h"

namespace zov_desktop::rfb::encoder {

inline constexpr std::uint32_t tile_size = 64;
inline constexpr std::uint32_t max_run_tiles = 16;

class Encoder {
 public:
  explicit Encoder(std::uint32_t jpeg_quality = 6, bool gray = false);

  // One complete FramebufferUpdate for `request`, or none when the request
  // is incremental and nothing in its region needs sending. `changed` says
  // where `frame` may differ from the frame of the previous call: only
  // tiles it touches, and tiles touched before that were not yet found
  // equal or sent, are compared with shown. The answer is the same as
  // comparing every tile. Without it, every tile is compared.
  std::optional<std::vector<std::uint8_t>> update(const frame::Frame& frame, const UpdateRequest& request,
                                                  const frame::Changes& changed);
  std::optional<std::vector<std::uint8_t>> update(const frame::Frame& frame,
                                                  const UpdateRequest& request) {
    return update(frame, request, frame::Changes::all());
  }

  void set_pixel_format(const PixelFormat& format);
  void set_encodings(const Encodings& encodings) { encodings_ = encodings; }
  void set_quality(std::uint32_t jpeg_quality, bool gray) {
    jpeg_quality_ = jpeg_quality;
    gray_ = gray;
  }
  // Every tile is sent again with the next request that covers it.
  void mark_all_stale();
  // The next update starts afresh at the picture's size.
  void forget_shown() { shown_.reset(); }

  const PixelFormat& pixel_format() const { return pixel_format_; }
  const Encodings& encodings() const { return encodings_; }
  std::uint32_t jpeg_quality() const { return jpeg_quality_; }
  bool gray() const { return gray_; }
  // One byte per tile, row by row: 1 when the viewer holds it as shown.
  std::span<const std::uint8_t> tiles() const { return tiles_; }
  const std::optional<frame::Frame>& shown() const { return shown_; }

 private:
  struct Rect {
    std::uint32_t x, y, w, h;
  };

  bool uses_tight() const;
  void mark_suspect(const frame::Changes& changed, std::uint32_t width, std::uint32_t height);
  // Which tiles of row `row`, columns [first, end), differ from shown.
  void find_changed(const frame::Frame& frame, std::uint32_t row, std::uint32_t first,
                    std::uint32_t end, std::uint32_t top, std::uint32_t height);
  void write_rect(std::vector<std::uint8_t>& out, const frame::Frame& frame, const Rect& r);
  void write_tight(std::vector<std::uint8_t>& out, const frame::Frame& frame, const Rect& r);
  void write_basic(std::vector<std::uint8_t>& out, const std::uint8_t* pixels, const Rect& r,
                   std::size_t stride);
  void record_shown(const frame::Frame& frame, const Rect& r);

  std::vector<std::uint8_t> tiles_;
  // One byte per tile: 1 when the frame may differ from shown there. A
  // tile that is 0 holds the same pixels in the last frame and in shown.
  std::vector<std::uint8_t> suspect_;
  std::uint32_t tiles_per_row_ = 0;
  std::optional<frame::Frame> shown_;
  std::uint32_t jpeg_quality_;
  bool gray_;
  // Behind pointers: the zlib stream points at itself and must not move,
  // while the encoder may.
  std::unique_ptr<Deflater> zlib_ = std::make_unique<Deflater>();
  PixelFormat pixel_format_ = PixelFormat::server_default();
  Encodings encodings_;

  RawWriter raw_{PixelFormat::server_default()};
  std::unique_ptr<JpegCompressor> jpeg_ = std::make_unique<JpegCompressor>();
  std::size_t last_size_ = 0;           // of the last update, to size the next
  std::vector<std::uint8_t> changed_;  // scratch: one flag per column
  std::vector<std::uint8_t> basic_;    // scratch: TPIXEL data
};

}  // namespace zov_desktop::rfb::encoder
