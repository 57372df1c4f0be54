#include "capture/macos/mac_capturer.h"

#include <cstring>

#include "capture/macos/writer.h"
#include "permissions/permissions.h"
#include "platform/capture/x11/x11_screen_capture.h"

namespace zov_desktop::capture::macos {
namespace pc = platform::capture;

namespace {

// Sets the alpha byte (the fourth) of `count` pixels to 255, a little-endian
// word at a time.
void opaque(std::uint8_t* pixels, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint32_t v;
    std::memcpy(&v, pixels + 4 * i, 4);
    v |= 0xFF000000u;
    std::memcpy(pixels + 4 * i, &v, 4);
  }
}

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
  canvas->shared.width = layout->picture_width();
  canvas->shared.height = layout->picture_height();
  canvas->shared.pixels.assign(std::size_t{canvas->shared.width} * canvas->shared.height * 4, 0);

  std::vector<std::unique_ptr<pc::Stream>> streams;
  for (std::size_t i = 0; i < displays.size(); ++i) {
    const PictureRect& picture = layout->entries()[i].picture;
    auto filter = framework.make_filter(displays[i], {});
    if (!filter) {
      stop_all(streams);
      return CaptureError::failed("filter: " + filter.error().render());
    }
    pc::StreamConfiguration configuration;
    configuration.width = static_cast<std::uint32_t>(picture.w);
    configuration.height = static_cast<std::uint32_t>(picture.h);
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
        std::make_unique<Writer>(canvas, picture.x, picture.y, static_cast<std::uint32_t>(picture.w),
                                 static_cast<std::uint32_t>(picture.h)),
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

Expected<frame::Frame> MacCapturer::grab() {
  frame::Frame frame;
  {
    std::lock_guard lock(canvas_->mutex);
    frame.pixels = canvas_->shared.pixels;
    frame.width = canvas_->shared.width;
    frame.height = canvas_->shared.height;
  }
  for (std::size_t i = 3; i < frame.pixels.size(); i += 4) frame.pixels[i] = 255;
  return frame;
}

Expected<frame::Changes> MacCapturer::grab_into(frame::Frame& picture) {
  frame::Changes changes;
  {
    std::lock_guard lock(canvas_->mutex);
    Shared& shared = canvas_->shared;
    if (filled_ && shared.generation == generation_ && picture.width == shared.width &&
        picture.height == shared.height) {
      return changes;  // nothing written since
    }
    if (!filled_ || picture.width != shared.width || picture.height != shared.height ||
        shared.written.everything) {
      picture.pixels.assign(shared.pixels.begin(), shared.pixels.end());
      picture.width = shared.width;
      picture.height = shared.height;
      changes = frame::Changes::all();
    } else {
      const std::size_t stride = picture.stride();
      for (const frame::Rect& r : shared.written.rects) {
        for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
          const std::size_t at = y * stride + std::size_t{r.x} * 4;
          std::memcpy(picture.pixels.data() + at, shared.pixels.data() + at, std::size_t{r.w} * 4);
        }
      }
      changes = std::move(shared.written);
    }
    shared.written.clear();
    filled_ = true;
    generation_ = shared.generation;
  }
  if (changes.everything) {
    opaque(picture.pixels.data(), picture.pixels.size() / 4);
  } else {
    const std::size_t stride = picture.stride();
    for (const frame::Rect& r : changes.rects) {
      for (std::uint32_t y = r.y; y < r.y + r.h; ++y) {
        opaque(picture.pixels.data() + y * stride + std::size_t{r.x} * 4, r.w);
      }
    }
  }
  return changes;
}

}  // namespace zov_desktop::capture::macos
