#pragma once
// What the screen capturer needs of the platform's capture framework: the
// shareable content (displays and their frames in points), a content filter
// per display, streams configured for size, pixel format, cursor, scaling,
// frame interval and queue depth, a screen output handler per stream, and
// blocking start and stop. Frames arrive as sample buffers (sample_buffer.h)
// on a delivery thread of each stream.
//
// Everything here reports failures as values; the checks on what arrives
// (frame status, sizes, strides) belong to the caller, not to the layer.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/capture/frame_target.h"
#include "platform/capture/sample_buffer.h"

namespace zov_desktop::platform::capture {

// An error of the framework: its kind and its details.
struct Error {
  std::string kind;
  std::string details;

  // The diagnostic rendering: "kind: details", or the kind alone.
  std::string render() const;

  friend bool operator==(const Error&, const Error&) = default;
};

// A value or an Error.
template <class T>
class Result {
 public:
  Result(T value) : state_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : state_(std::move(error)) {}  // NOLINT

  bool ok() const { return state_.index() == 0; }
  explicit operator bool() const { return ok(); }
  T& value() & { return std::get<0>(state_); }
  const T& value() const& { return std::get<0>(state_); }
  T&& value() && { return std::get<0>(std::move(state_)); }
  const Error& error() const { return std::get<1>(state_); }  // only when !ok()

 private:
  std::variant<T, Error> state_;
};

// A rectangle of the shared desktop space, in points.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  friend bool operator==(const Rect&, const Rect&) = default;
};

// One display of the shareable content.
struct DisplayInfo {
  std::uint32_t id = 0;  // the framework's name for it
  Rect frame;

  friend bool operator==(const DisplayInfo&, const DisplayInfo&) = default;
};

struct ShareableContent {
  std::vector<DisplayInfo> displays;  // in the framework's order
};

using WindowId = std::uint32_t;

// What one stream captures: a display, without the listed windows.
struct ContentFilter {
  DisplayInfo display;
  std::vector<WindowId> excluded_windows;
};

// The four characters 'BGRA': 32-bit pixels, blue, green, red, alpha.
inline constexpr std::uint32_t kPixelFormat32BGRA = 0x42475241;

// A rational time, value / timescale seconds.
struct MediaTime {
  std::int64_t value = 0;
  std::int32_t timescale = 0;

  friend bool operator==(const MediaTime&, const MediaTime&) = default;
};

struct StreamConfiguration {
  std::uint32_t width = 0;   // pixels of each delivered frame
  std::uint32_t height = 0;
  std::uint32_t pixel_format = 0;
  bool shows_cursor = false;
  bool scales_to_fit = false;  // the display scaled to width x height
  MediaTime minimum_frame_interval;
  std::uint32_t queue_depth = 0;

  friend bool operator==(const StreamConfiguration&, const StreamConfiguration&) = default;
};

enum class OutputType : std::uint8_t { Screen, Audio };

// The receiver of a stream's sample buffers. Called on the stream's delivery
// thread, one buffer at a time; the buffer is valid only during the call.
class StreamOutput {
 public:
  virtual ~StreamOutput() = default;
  virtual void did_output_sample_buffer(SampleBuffer& sample, OutputType type) = 0;
  // The picture this output copies screen frames into, when it lets a
  // stream write them there itself (frame_target.h); none by default.
  virtual FrameTarget* frame_target() { return nullptr; }
  // The stream stopped capturing by itself (the displays changed, say) and
  // delivers nothing more; called once, on the stream's delivery thread.
  virtual void did_stop_with_error(const Error& error) { (void)error; }
};

class Stream {
 public:
  // Destroying a stream that still captures stops it first.
  virtual ~Stream() = default;

  // The stream owns the output from here on.
  virtual std::optional<Error> add_stream_output(std::unique_ptr<StreamOutput> output,
                                                 OutputType type) = 0;

  // Both block until the framework has answered.
  virtual std::optional<Error> start_capture() = 0;
  virtual std::optional<Error> stop_capture() = 0;

  // For an output's owner about to read what the output keeps: what
  // changed on the screen since the last frame goes out as a frame now,
  // not at the stream's next frame time, and this returns once it has
  // (at once when nothing changed). The owner's reads then set the pace;
  // the stream's own frames keep their interval from the last frame that
  // carried something. A stream that only delivers at its own pace does
  // nothing (the default).
  virtual void flush() {}
};

// The capture framework. Its calls block the calling thread.
class ScreenCapture {
 public:
  virtual ~ScreenCapture() = default;

  virtual Result<ShareableContent> shareable_content(bool excluding_desktop_windows,
                                                     bool on_screen_windows_only) = 0;
  virtual Result<ContentFilter> make_filter(const DisplayInfo& display,
                                            const std::vector<WindowId>& excluding_windows) = 0;
  virtual Result<std::unique_ptr<Stream>> make_stream(const ContentFilter& filter,
                                                      const StreamConfiguration& configuration) = 0;
};

}  // namespace zov_desktop::platform::capture
