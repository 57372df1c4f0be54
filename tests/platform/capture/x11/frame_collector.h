#pragma once
// A stream output for tests that keeps a copy of the latest frame and lets
// the test wait for a frame with some property.

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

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
    if (copy.dirty) {
      dirty_since_.insert(dirty_since_.end(), copy.dirty->begin(), copy.dirty->end());
    } else {
      dirty_since_.push_back({0, 0, double(copy.width), double(copy.height)});
    }
    latest_ = std::move(copy);
    ++count_;
    changed_.notify_all();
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
  std::mutex mutex_;
  std::condition_variable changed_;
  Copied latest_;
  std::size_t count_ = 0;
  std::vector<DirtyRect> dirty_since_;
};

}  // namespace zov_desktop::platform::capture::x11
