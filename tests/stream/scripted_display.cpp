#include "stream/scripted_display.h"

#include <utility>

#include "capture/macos/mac_capturer.h"
#include "platform/capture/fake/fake_sample_buffer.h"

namespace zov_desktop::stream::test {

namespace pc = platform::capture;

class CountingCapturer : public capture::Capturer {
 public:
  CountingCapturer(std::shared_ptr<ScriptedDisplay> display, std::unique_ptr<capture::Capturer> inner)
      : display_(std::move(display)), inner_(std::move(inner)) {}

  const capture::Layout& layout() const override { return inner_->layout(); }
  capture::Expected<frame::Frame> grab() override {
    display_->grabbed();
    return inner_->grab();
  }
  capture::Expected<frame::Changes> grab_into(frame::Frame& picture) override {
    display_->grabbed();
    return inner_->grab_into(picture);
  }
  std::optional<capture::CaptureError> view(const PictureUse& use) override {
    display_->grabbed();
    return inner_->view(use);
  }
  bool ring_on_change(std::function<void()> ring) override { return inner_->ring_on_change(std::move(ring)); }

 private:
  std::shared_ptr<ScriptedDisplay> display_;
  std::unique_ptr<capture::Capturer> inner_;
};

ScriptedDisplay::ScriptedDisplay(double width, double height)
    : framework_(std::make_shared<pc::fake::FakeScreenCapture>()) {
  framework_->displays.push_back({1, pc::Rect{0, 0, width, height}});
}

System::OpenCapturer ScriptedDisplay::opener() {
  return [self = shared_from_this()](std::uint32_t max_long_side)
             -> capture::Expected<std::unique_ptr<capture::Capturer>> {
    capture::macos::MacCapturer::System system{self->framework_, [] { return permissions::Missing{}; }};
    auto opened = capture::macos::MacCapturer::open(max_long_side, system);
    if (!opened) return opened.error();
    return std::unique_ptr<capture::Capturer>(std::make_unique<CountingCapturer>(self, std::move(opened).value()));
  };
}

void ScriptedDisplay::show(std::uint32_t rgb) {
  std::shared_ptr<pc::fake::FakeStreamState> stream;
  {
    std::lock_guard lock(framework_->mutex);
    stream = framework_->streams.back();
  }
  const auto& size = stream->configuration;
  pc::fake::FakeSampleBuffer sample(pc::fake::FakePixelBuffer::filled(size.width, size.height, rgb));
  stream->deliver(sample);
}

void ScriptedDisplay::grabbed() {
  std::lock_guard lock(mutex_);
  grabs_.push_back(std::chrono::steady_clock::now());
}

std::size_t ScriptedDisplay::grab_count() {
  std::lock_guard lock(mutex_);
  return grabs_.size();
}

std::vector<std::chrono::steady_clock::time_point> ScriptedDisplay::grab_times() {
  std::lock_guard lock(mutex_);
  return grabs_;
}

}  // namespace zov_desktop::stream::test
