#pragma once
// A stream output for tests that keeps a copy of the latest frame and lets
// the test wait for a frame with some property. In place, it offers the
// stream a picture of its own to write the frames into, and checks that
// each frame changed nothing outside the rectangles it reported.

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/capture/screen_capture.h"

namespace zov_desktop::platform::capture::x11 {

struct Copied {
  std::vector<std::uint8_t> pixels;  // rows without padding
  std::size_t width = 0;
  std::size_t height = 0;
  std::optional<std::vector<DirtyRect>> dirty;  // the frame's attachment
};

class FrameCollector : public StreamOutput {
 public:
  FrameCollector() = default;
  // Offering a picture of `width` x `height` to write into, black with
  // every alpha byte 0 (the stream must make what it writes opaque).
  FrameCollector(std::uint32_t width, std::uint32_t height) : target_(std::make_unique<Target>(*this, width, height)) {}

  // A frame written in place that changed pixels it did not report fails
  // the test.
  ~FrameCollector() override { EXPECT_EQ(unreported_, 0u) << "frames changed pixels they did not report"; }

  FrameTarget* frame_target() override { return target_.get(); }

  void did_output_sample_buffer(SampleBuffer& sample, OutputType) override {
    PixelBuffer* image = sample.image_buffer();
    if (!image || !image->lock_read_only()) return;
    Copied copy;
    copy.width = image->width();
    copy.height = image->height();
    copy.pixels.resize(copy.width * copy.height * 4);
    for (std::size_t y = 0; y < copy.height; ++y) {
      std::memcpy(copy.pixels.data() + y * copy.width * 4, image->base_address() + y * image->bytes_per_row(),
                  copy.width * 4);
    }
    image->unlock_read_only();
    copy.dirty = sample.dirty_rects();
    std::lock_guard lock(mutex_);
    record(std::move(copy));
  }

  // True when a frame satisfying `good` arrived within the time.
  bool wait_for(const std::function<bool(const Copied&)>& good,
                std::chrono::seconds timeout = std::chrono::seconds(20)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return count_ > 0 && good(latest_); });
  }

  std::size_t count() {
    std::lock_guard lock(mutex_);
    return count_;
  }

  // The dirty rectangles of every frame since the last call (a frame
  // without them counts as wholly dirty).
  std::vector<DirtyRect> take_dirty() {
    std::lock_guard lock(mutex_);
    return std::exchange(dirty_since_, {});
  }

 private:
  class Target : public FrameTarget {
   public:
    Target(FrameCollector& owner, std::uint32_t width, std::uint32_t height)
        : owner_(owner), width_(width), height_(height), picture_(std::size_t{width} * height * 4, 0) {}
    std::uint32_t width() const override { return width_; }
    std::uint32_t height() const override { return height_; }
    void write_frame(const Fill& fill) override {
      std::lock_guard lock(owner_.mutex_);
      const std::vector<std::uint8_t> before = picture_;
      const std::vector<DirtyRect> dirty = fill({picture_.data(), std::size_t{width_} * 4, width_, height_});
      if (dirty.empty()) return;
      // Every pixel outside the reported rectangles must be as it was.
      std::vector<std::uint8_t> outside = picture_;
      for (const DirtyRect& d : dirty) {
        for (std::size_t y = std::size_t(d.y); y < std::size_t(d.y + d.height) && y < height_; ++y) {
          const std::size_t from = std::min<std::size_t>(std::size_t(d.x), width_) * 4;
          const std::size_t to = std::min<std::size_t>(std::size_t(d.x + d.width), width_) * 4;
          std::memcpy(outside.data() + y * width_ * 4 + from, before.data() + y * width_ * 4 + from, to - from);
        }
      }
      if (outside != before) ++owner_.unreported_;
      Copied copy;
      copy.width = width_;
      copy.height = height_;
      copy.pixels = picture_;
      copy.dirty = dirty;
      owner_.record(std::move(copy));
    }

   private:
    FrameCollector& owner_;
    std::uint32_t width_;
    std::uint32_t height_;
    std::vector<std::uint8_t> picture_;
  };

  // Under the mutex.
  void record(Copied copy) {
    if (copy.dirty) {
      dirty_since_.insert(dirty_since_.end(), copy.dirty->begin(), copy.dirty->end());
    } else {
      dirty_since_.push_back({0, 0, double(copy.width), double(copy.height)});
    }
    latest_ = std::move(copy);
    ++count_;
    changed_.notify_all();
  }

  std::unique_ptr<Target> target_;
  std::size_t unreported_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  Copied latest_;
  std::size_t count_ = 0;
  std::vector<DirtyRect> dirty_since_;
};

}  // namespace zov_desktop::platform::capture::x11
