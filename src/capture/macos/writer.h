#pragma once
// The screen output of one display's stream: copies every complete frame
// into that display's rectangle of the canvas. Runs on the stream's
// delivery thread; writers of several displays may run at once and meet
// only at the canvas mutex, held while one frame's rows are copied.

#include <cstdint>
#include <memory>

#include "capture/macos/shared.h"
#include "platform/capture/frame_target.h"
#include "platform/capture/screen_capture.h"

namespace zov_desktop::capture::macos {

class Writer : public platform::capture::StreamOutput, public platform::capture::FrameTarget {
 public:
  Writer(std::shared_ptr<Canvas> canvas, std::int32_t x, std::int32_t y, std::uint32_t w,
         std::uint32_t h)
      : canvas(std::move(canvas)), x(x), y(y), w(w), h(h) {}

  // Frames that are not complete, carry no image, cannot be locked, are
  // planar or declare more rows than their data holds are dropped, leaving
  // the canvas as it was. Otherwise the rows and columns that fit the
  // rectangle are copied without the buffer's row padding: those of the
  // frame's dirty rectangles when it has them (and the frame before it was
  // not dropped after its status), else all of them. What was copied is
  // added to the canvas's written changes, and the canvas's ring is called
  // once the mutex is let go.
  void did_output_sample_buffer(platform::capture::SampleBuffer& sample,
                                platform::capture::OutputType type) override;

  // The display's rectangle of the canvas, for a stream that writes its
  // frames in place: offered when the rectangle lies wholly within the
  // canvas. A frame written so counts as a copied one: its changes are
  // added to the canvas's written changes and the ring is called once the
  // mutex is let go (not when the frame changed nothing).
  platform::capture::FrameTarget* frame_target() override;
  // Notes the first stream that stopped in the canvas, whose grabs then
  // fail, and rings.
  void did_stop_with_error(const platform::capture::Error& error) override;
  std::uint32_t width() const override { return w; }
  std::uint32_t height() const override { return h; }
  void write_frame(const Fill& fill) override;

  std::shared_ptr<Canvas> canvas;
  std::int32_t x;
  std::int32_t y;
  std::uint32_t w;
  std::uint32_t h;

 private:
  // Copies columns [c0, c1) of the buffer rows [r0, r1), cut as the copy of
  // a whole frame (rows, count bytes a row) would be; the canvas is locked.
  void copy(Shared& shared, const std::uint8_t* base, std::size_t bytes_per_row, std::size_t total,
            std::size_t rows, std::size_t count, std::size_t c0, std::size_t c1, std::size_t r0,
            std::size_t r1) const;

  bool whole_next_ = false;  // a frame with an image was dropped
};

}  // namespace zov_desktop::capture::macos
