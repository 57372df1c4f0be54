#include "capture/macos/mac_capturer.h"

#include <cstring>

#include "capture/macos/writer.h"
#include "permissions/permissions.h"
#include "platform/capture/x11/x11_screen_capture.h"

namespace zov_desktop::capture::macos {
namespace pc = platform::capture;

namespace {

// The error of every grab once a stream stopped by itself.
CaptureError stopped_error(const std::string& why) { return CaptureError::failed("stream stopped: " + why); }

// Stops and releases streams that an open failing half-way had started.
void stop_all(std::vector<std::unique_ptr<pc::Stream>>& streams) {
  for (auto& stream : streams) stream->stop_capture();
  streams.clear();
}

}  // namespace

Expected<std::unique_ptr<MacCapturer>> MacCapturer::open(std::uint32_t max_long_side) {
  return open(max_long_side, System{});
}

Expected<std::unique_ptr<MacCapturer>> MacCapturer::open(std::uint32_t max_long_side, System system) {
  const permissions::Missing missing =
      system.check ? system.check() : permissions::check();
  if (missing.screen_recording) return CaptureError(CaptureError::NotPermitted);

  if (!system.framework) system.framework = std::make_shared<pc::x11::X11ScreenCapture>();
  pc::ScreenCapture& framework = *system.framework;

  auto content = framework.shareable_content(false, false);
  if (!content) return CaptureError::failed(content.error().render());
  const std::vector<pc::DisplayInfo>& displays = content.value().displays;
  if (displays.empty()) return CaptureError(CaptureError::NoDisplay);

  std::vector<DesktopRect> rects;
  rects.reserve(displays.size());
  for (const pc::DisplayInfo& d : displays) {
    rects.push_back({d.frame.x, d.frame.y, d.frame.width, d.frame.height});
  }
  std::optional<Layout> layout = Layout::create(rects, max_long_side);
  if (!layout) return CaptureError(CaptureError::NoDisplay);

  auto canvas = std::make_shared<Canvas>();
  frame::Frame& picture = canvas->shared.picture;
  picture = frame::Frame::blank(layout->picture_width(), layout->picture_height());
  for (std::size_t i = 3; i < picture.pixels.size(); i += 4) picture.pixels[i] = 255;  // opaque black

  std::vector<std::unique_ptr<pc::Stream>> streams;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const PictureRect& place = layout->entries()[i].picture;
    auto filter = framework.make_filter(displays[i], {});
    if (!filter) {
      stop_all(streams);
      return CaptureError::failed("filter: " + filter.error().render());
    }
    pc::StreamConfiguration configuration;
    configuration.width = static_cast<std::uint32_t>(place.w);
    configuration.height = static_cast<std::uint32_t>(place.h);
    configuration.pixel_format = pc::kPixelFormat32BGRA;
    configuration.shows_cursor = true;
    configuration.scales_to_fit = true;
    configuration.minimum_frame_interval = {1, 30};  // at most 30 frames a second
    configuration.queue_depth = 3;
    auto stream = framework.make_stream(filter.value(), configuration);
    if (!stream) {
      stop_all(streams);
      return CaptureError::failed("stream: " + stream.error().render());
    }
    // A refused output leaves the stream running without one: that display
    // stays black.
    stream.value()->add_stream_output(
        std::make_unique<Writer>(canvas, place.x, place.y, static_cast<std::uint32_t>(place.w),
                                 static_cast<std::uint32_t>(place.h)),
        pc::OutputType::Screen);
    if (auto error = stream.value()->start_capture()) {
      stop_all(streams);
      return CaptureError::failed("start: " + error->render());
    }
    streams.push_back(std::move(stream).value());
  }
  return std::unique_ptr<MacCapturer>(new MacCapturer(std::move(*layout), std::move(canvas),
                                                      std::move(system.framework), std::move(streams)));
}

MacCapturer::MacCapturer(Layout layout, std::shared_ptr<Canvas> canvas,
                         std::shared_ptr<pc::ScreenCapture> framework,
                         std::vector<std::unique_ptr<pc::Stream>> streams)
    : layout_(std::move(layout)),
      canvas_(std::move(canvas)),
      framework_(std::move(framework)),
      streams_(std::move(streams)) {}

MacCapturer::~MacCapturer() {
  for (auto& stream : streams_) stream->stop_capture();
  streams_.clear();
}

void MacCapturer::refresh() {
  for (auto& stream : streams_) stream->flush();
}

bool MacCapturer::ring_on_change(std::function<void()> ring) {
  std::lock_guard lock(canvas_->mutex);
  canvas_->ring = std::move(ring);
  return true;
}

Expected<frame::Frame> MacCapturer::grab() {
  std::lock_guard lock(canvas_->mutex);
  if (canvas_->shared.stopped) return stopped_error(*canvas_->shared.stopped);
  return canvas_->shared.picture;
}

Expected<frame::Changes> MacCapturer::grab_into(frame::Frame& picture) {
  std::lock_guard lock(canvas_->mutex);
  Shared& shared = canvas_->shared;
  if (shared.stopped) return stopped_error(*shared.stopped);
  const bool same_size = picture.width == shared.picture.width && picture.height == shared.picture.height;
  if (last_ == Last::Grab && shared.generation == generation_ && same_size) {
    return frame::Changes{};  // nothing written since
  }
  frame::Changes changes;
  if (last_ != Last::Grab || !same_size || shared.written.everything) {
    picture = shared.picture;
    changes = frame::Changes::all();
  } else {
    const std::size_t stride = picture.stride();
    for (const frame::Rect& r : shared.written.rects) {
      for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
        const std::size_t at = y * stride + std::size_t{r.x} * 4;
        std::memcpy(picture.pixels.data() + at, shared.picture.pixels.data() + at, std::size_t{r.w} * 4);
      }
    }
    changes = std::move(shared.written);
  }
  shared.written.clear();
  last_ = Last::Grab;
  generation_ = shared.generation;
  return changes;
}

std::optional<CaptureError> MacCapturer::view(const PictureUse& use) {
  std::lock_guard lock(canvas_->mutex);
  Shared& shared = canvas_->shared;
  if (shared.stopped) return stopped_error(*shared.stopped);
  frame::Changes changes;
  if (last_ != Last::View) {
    changes = frame::Changes::all();
  } else if (shared.generation != generation_) {
    changes = std::move(shared.written);
  }
  shared.written.clear();
  last_ = Last::View;
  generation_ = shared.generation;
  use(shared.picture, changes);
  return std::nullopt;
}

}  // namespace zov_desktop::capture::macos
