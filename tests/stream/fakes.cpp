#include "stream/fakes.h"

#include <utility>

namespace zov_desktop::stream::test {
namespace {

class FakeCapturer : public capture::Capturer {
 public:
  FakeCapturer(std::shared_ptr<FakeScreen> screen, capture::Layout layout)
      : screen_(std::move(screen)), layout_(std::move(layout)) {}

  const capture::Layout& layout() const override { return layout_; }

  capture::Expected<frame::Changes> grab_into(frame::Frame& picture) override {
    bool reports = false;
    {
      std::lock_guard lock(screen_->mutex);
      reports = screen_->reports_changes && !screen_->changing && screen_->grabs_to_fail == 0;
    }
    if (reports && filled_ && picture.width == layout_.picture_width() &&
        picture.height == layout_.picture_height()) {
      std::lock_guard lock(screen_->mutex);
      screen_->grab_times.push_back(std::chrono::steady_clock::now());
      return frame::Changes{};
    }
    auto grabbed = grab();
    if (!grabbed) return grabbed.error();
    picture = std::move(grabbed).value();
    filled_ = true;
    return frame::Changes::all();
  }

  capture::Expected<frame::Frame> grab() override {
    std::lock_guard lock(screen_->mutex);
    screen_->grab_times.push_back(std::chrono::steady_clock::now());
    if (screen_->grabs_to_fail > 0) {
      --screen_->grabs_to_fail;
      return capture::CaptureError::failed("display went away");
    }
    if (screen_->changing) ++screen_->fill;
    frame::Frame f = frame::Frame::blank(layout_.picture_width(), layout_.picture_height());
    for (std::size_t i = 0; i < f.pixels.size(); i += 4) {
      if (screen_->red) {
        f.pixels[i + 2] = *screen_->red;
      } else {
        f.pixels[i] = f.pixels[i + 1] = f.pixels[i + 2] = screen_->fill;
      }
      f.pixels[i + 3] = 255;
    }
    return f;
  }

 private:
  std::shared_ptr<FakeScreen> screen_;
  capture::Layout layout_;
  bool filled_ = false;
};

}  // namespace

System::OpenCapturer FakeScreen::opener(std::shared_ptr<FakeScreen> self) {
  return [self](std::uint32_t max_long_side) -> capture::Expected<std::unique_ptr<capture::Capturer>> {
    std::lock_guard lock(self->mutex);
    self->opened.push_back(max_long_side);
    if (self->open_fails) return capture::CaptureError(capture::CaptureError::NotPermitted);
    auto layout = capture::Layout::create({{0, 0, self->width, self->height}}, max_long_side);
    return std::unique_ptr<capture::Capturer>(std::make_unique<FakeCapturer>(self, *layout));
  };
}

std::size_t FakeScreen::grab_count() {
  std::lock_guard lock(mutex);
  return grab_times.size();
}

}  // namespace zov_desktop::stream::test
