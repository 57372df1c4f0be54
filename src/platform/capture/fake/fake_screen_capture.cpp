#include "platform/capture/fake/fake_screen_capture.h"

namespace zov_desktop::platform::capture::fake {
namespace {

class FakeStream : public Stream {
 public:
  FakeStream(FakeScreenCapture& owner, std::shared_ptr<FakeStreamState> state, std::size_t index)
      : owner_(owner), state_(std::move(state)), index_(index) {}

  ~FakeStream() override {
    record("release");
    std::vector<std::pair<OutputType, std::unique_ptr<StreamOutput>>> outputs;
    {
      std::lock_guard lock(state_->mutex);
      outputs.swap(state_->outputs);
      state_->destroyed = true;
      state_->capturing = false;
    }
  }

  std::optional<Error> add_stream_output(std::unique_ptr<StreamOutput> output,
                                         OutputType type) override {
    record("output");
    if (owner_.output_fails_at == index_) return owner_.error;
    std::lock_guard lock(state_->mutex);
    state_->outputs.emplace_back(type, std::move(output));
    return std::nullopt;
  }

  std::optional<Error> start_capture() override {
    record("start");
    ++state_->starts;
    if (owner_.start_fails_at == index_) return owner_.error;
    state_->capturing = true;
    return std::nullopt;
  }

  std::optional<Error> stop_capture() override {
    record("stop");
    ++state_->stops;
    state_->capturing = false;
    if (owner_.stop_fails_at == index_) return owner_.error;
    return std::nullopt;
  }

 private:
  void record(const char* what) {
    std::lock_guard lock(owner_.mutex);
    owner_.calls.push_back(std::string(what) + " " + std::to_string(index_));
  }

  FakeScreenCapture& owner_;
  std::shared_ptr<FakeStreamState> state_;
  std::size_t index_;
};

}  // namespace

void FakeStreamState::deliver(SampleBuffer& sample, OutputType type) {
  std::lock_guard lock(mutex);
  for (auto& [output_type, output] : outputs) {
    if (output_type == type) output->did_output_sample_buffer(sample, type);
  }
}

std::size_t FakeStreamState::output_count() {
  std::lock_guard lock(mutex);
  return outputs.size();
}

Result<ShareableContent> FakeScreenCapture::shareable_content(bool excluding_desktop_windows,
                                                              bool on_screen_windows_only) {
  std::lock_guard lock(mutex);
  calls.emplace_back("content");
  content_arguments.emplace_back(excluding_desktop_windows, on_screen_windows_only);
  if (content_error) return *content_error;
  return ShareableContent{displays};
}

Result<ContentFilter> FakeScreenCapture::make_filter(const DisplayInfo& display,
                                                     const std::vector<WindowId>& excluding_windows) {
  std::lock_guard lock(mutex);
  const std::size_t index = filters_++;
  calls.push_back("filter " + std::to_string(index));
  if (filter_fails_at == index) return error;
  return ContentFilter{display, excluding_windows};
}

Result<std::unique_ptr<Stream>> FakeScreenCapture::make_stream(
    const ContentFilter& filter, const StreamConfiguration& configuration) {
  std::unique_lock lock(mutex);
  const std::size_t index = streams.size();
  calls.push_back("stream " + std::to_string(index));
  if (stream_fails_at == index) return error;
  auto state = std::make_shared<FakeStreamState>();
  state->filter = filter;
  state->configuration = configuration;
  streams.push_back(state);
  lock.unlock();
  return std::unique_ptr<Stream>(std::make_unique<FakeStream>(*this, state, index));
}

}  // namespace zov_desktop::platform::capture::fake
