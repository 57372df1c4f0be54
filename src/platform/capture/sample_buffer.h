#pragma once
// One frame delivered by a capture stream: its frame-status attachment and
// its image buffer, a pixel buffer that must be locked before its bytes are
// read. Nothing here checks sizes: callers do.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace zov_desktop::platform::capture {

// Values of the frame-status attachment.
enum class FrameStatus : std::int64_t {
  Complete = 0,
  Idle = 1,
  Blank = 2,
  Suspended = 3,
  Started = 4,
  Stopped = 5,
};

// A rectangle of a frame's pixels, as the dirty-rectangles attachment gives
// it.
struct DirtyRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const DirtyRect&, const DirtyRect&) = default;
};

class PixelBuffer {
 public:
  virtual ~PixelBuffer() = default;

  // Read-only lock of the base address; false when the lock fails. Every
  // successful lock is paired with one unlock.
  virtual bool lock_read_only() = 0;
  virtual void unlock_read_only() = 0;

  virtual bool is_planar() const = 0;
  virtual std::size_t width() const = 0;
  virtual std::size_t height() const = 0;
  virtual std::size_t bytes_per_row() const = 0;
  virtual std::size_t data_size() const = 0;
  virtual const std::uint8_t* base_address() const = 0;  // may be null
};

class SampleBuffer {
 public:
  virtual ~SampleBuffer() = default;

  // The raw frame-status value (see FrameStatus); none when the attachment
  // is absent.
  virtual std::optional<std::int64_t> frame_status() const = 0;

  // None when the sample carries no image.
  virtual PixelBuffer* image_buffer() = 0;

  // The dirty-rectangles attachment: the parts of the image that changed
  // since the stream's previous frame, in the image's pixels. None when the
  // attachment is absent, so the whole image counts as changed.
  virtual std::optional<std::vector<DirtyRect>> dirty_rects() const { return std::nullopt; }
};

}  // namespace zov_desktop::platform::capture
