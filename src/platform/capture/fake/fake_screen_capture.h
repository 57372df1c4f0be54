#pragma once
// A scripted capture framework for tests: the displays it reports, which
// call fails (with what error), and a record of every call and every stream
// made, through which tests deliver sample buffers to a stream's outputs.

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/capture/screen_capture.h"

namespace zov_desktop::platform::capture::fake {

// What one made stream has seen. Outlives the stream so tests can look at
// it after the capturer is gone.
struct FakeStreamState {
  ContentFilter filter;
  StreamConfiguration configuration;
  bool capturing = false;
  bool destroyed = false;
  int starts = 0;
  int stops = 0;

  // Hands `sample` to every output of `type` the stream still holds, on the
  // calling thread (the stream's delivery thread, as far as the outputs
  // know). Does nothing once the stream is gone.
  void deliver(SampleBuffer& sample, OutputType type = OutputType::Screen);
  std::size_t output_count();

  std::mutex mutex;  // guards outputs
  std::vector<std::pair<OutputType, std::unique_ptr<StreamOutput>>> outputs;
};

class FakeScreenCapture : public ScreenCapture {
 public:
  // The script.
  std::vector<DisplayInfo> displays;
  std::optional<Error> content_error;
  // Index (0 for the first call) of the call that fails, with its error.
  std::optional<std::size_t> filter_fails_at;
  std::optional<std::size_t> stream_fails_at;
  std::optional<std::size_t> output_fails_at;
  std::optional<std::size_t> start_fails_at;
  std::optional<std::size_t> stop_fails_at;
  Error error{"FakeError", "scripted failure"};

  // What happened: "content", "filter N", "stream N", "output N", "start N",
  // "stop N", "release N" in order, N being the stream's index.
  std::vector<std::string> calls;
  std::vector<std::shared_ptr<FakeStreamState>> streams;
  std::vector<std::pair<bool, bool>> content_arguments;  // excluding desktop, on-screen only

  Result<ShareableContent> shareable_content(bool excluding_desktop_windows,
                                             bool on_screen_windows_only) override;
  Result<ContentFilter> make_filter(const DisplayInfo& display,
                                    const std::vector<WindowId>& excluding_windows) override;
  Result<std::unique_ptr<Stream>> make_stream(const ContentFilter& filter,
                                              const StreamConfiguration& configuration) override;

  // Guards `calls` against streams released on another thread.
  std::mutex mutex;

 private:
  std::size_t filters_ = 0;
};

}  // namespace zov_desktop::platform::capture::fake
