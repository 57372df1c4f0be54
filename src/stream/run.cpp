#include "stream/run.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "capture/macos/mac_capturer.h"
#include "frame/blit.h"
#include "input/input.h"
#include "input/macos/mac_injector.h"
#include "log/log.h"
#include "platform/input/x11/xtest_events.h"
#include "protocol/messages.h"
#include "rfb/encoder/encoder.h"
#include "rfb/server/rfb_server.h"
#include "stream/output.h"
#include "timing/timing.h"

namespace zov_desktop::stream {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;
using rfb::server::RfbEvent;

constexpr int max_failures = 4;  // the fourth failure in a row ends the stream
constexpr std::uint8_t held_buttons = 0x07;  // left, middle, right

spdlog::logger& logger() { return log::get("zov_desktop::stream"); }

bool is_gray(const protocol::Capture& settings) { return settings.color == protocol::Color::Gray; }

Clock::duration frame_interval(const protocol::Capture& settings) {
  const std::uint32_t fps = std::clamp<std::uint32_t>(settings.max_fps, 1, 30);
  return timing::scaled(std::chrono::milliseconds(1000 / fps));
}

void fill_defaults(System& system) {
  if (!system.open_capturer) {
    system.open_capturer = [](std::uint32_t max_long_side) -> capture::Expected<std::unique_ptr<capture::Capturer>> {
      auto opened = capture::macos::MacCapturer::open(max_long_side);
      if (!opened) return opened.error();
      return std::unique_ptr<capture::Capturer>(std::move(opened).value());
    };
  }
  if (!system.open_events) system.open_events = [] { return platform::input::x11::open_events(); };
}

// How a stream ended: with a kind to report, or silently.
struct Ended {
  std::optional<StreamEnd> kind;
};

class Streamer {
 public:
  Streamer(protocol::Capture settings, std::unique_ptr<capture::Capturer> capturer,
           std::shared_ptr<platform::input::EventServices> events, CommandReceiver& commands,
           link::OutgoingSender& outgoing, System& system)
      : settings_(settings),
        capturer_(std::move(capturer)),
        input_(std::make_unique<input::macos::MacInjector>(std::move(events))),
        encoder_(settings.jpeg_quality, is_gray(settings)),
        fb_width_(capturer_->layout().picture_width()),
        fb_height_(capturer_->layout().picture_height()),
        next_frame_(Clock::now()),
        commands_(commands),
        outgoing_(outgoing),
        system_(system) {
    rings_ = capturer_->ring_on_change(commands_.bell());
  }

  PictureSize picture_size() const {
    return {capturer_->layout().picture_width(), capturer_->layout().picture_height()};
  }

  // Until Start; none goes on to the greeting.
  std::optional<Ended> wait_for_start() {
    for (;;) {
      auto next = commands_.receive();
      if (next.wait != CommandReceiver::Wait::Received) return Ended{};
      auto& value = next.command->value;
      if (std::holds_alternative<Command::Start>(value)) return std::nullopt;
      if (std::holds_alternative<Command::Stop>(value)) return Ended{};
      // Before the greeting the viewer cannot have sent anything meaningful;
      // new settings wait for the serving loop, which applies the latest.
      if (auto* c = std::get_if<Command::Capture>(&value)) deferred_ = c->settings;
    }
  }

  Ended serve() {
    // Settings that came before Start reach the capturer and the encoder as
    // a "capture.set" would, against those they were made with.
    if (auto deferred = std::exchange(deferred_, std::nullopt)) {
      if (auto end = new_settings(*deferred)) return *end;
    }
    for (;;) {
      // A request waits out the frame interval; then one that found nothing
      // new waits for the capturer's ring instead of grabbing again every
      // interval (a ring that came meanwhile ends that wait at once).
      // Without a request only a command matters.
      const auto now = Clock::now();
      const bool on_ring = pending_ && unchanged_ && now >= next_frame_;
      const auto deadline = pending_ && !on_ring ? std::max(next_frame_, now) : Clock::time_point::max();
      auto next = commands_.receive_until(deadline, on_ring);
      if (next.wait == CommandReceiver::Wait::Closed) return Ended{};
      if (next.wait != CommandReceiver::Wait::TimedOut) unchanged_ = false;
      if (next.wait == CommandReceiver::Wait::Received) {
        if (auto end = handle(std::move(next.command->value))) return *end;
      }
      // Also after a command, so a steady flow of viewer input cannot hold
      // the updates back.
      if (pending_ && !unchanged_ && Clock::now() >= next_frame_) {
        if (auto end = frame_step()) return *end;
      }
    }
  }

  // Lets go of everything the viewer left down.
  void release_input() {
    input_.release_all();
    if ((buttons_ & held_buttons) != 0) {
      const auto& layout = capturer_->layout();
      const auto centre = layout.to_desktop(std::uint16_t(layout.picture_width() / 2),
                                            std::uint16_t(layout.picture_height() / 2));
      input_.injector->pointer(buttons_, 0, centre.x, centre.y);
    }
    buttons_ = 0;
  }

 private:
  std::optional<Ended> handle(Command::Value command) {
    if (std::holds_alternative<Command::Stop>(command)) return Ended{};
    if (auto* data = std::get_if<Command::Data>(&command)) return viewer_bytes(data->bytes);
    if (auto* c = std::get_if<Command::Capture>(&command)) return new_settings(c->settings);
    return std::nullopt;  // a second Start
  }

  std::optional<Ended> viewer_bytes(const std::vector<std::uint8_t>& bytes) {
    auto fed = server_.feed(bytes, std::uint16_t(fb_width_), std::uint16_t(fb_height_));
    if (auto* error = std::get_if<rfb::server::RfbError>(&fed)) {
      logger().warn("RFB: {}", error->display());
      return Ended{StreamEnd::ProtocolFailed};
    }
    for (auto& event : std::get<std::vector<RfbEvent>>(fed)) {
      if (auto* send = event.get_if<RfbEvent::Send>()) {
        if (!send_rfb(outgoing_, send->bytes)) return Ended{StreamEnd::LinkClosed};
      } else if (auto* format = event.get_if<RfbEvent::SetPixelFormat>()) {
        encoder_.set_pixel_format(format->format);
        encoder_.mark_all_stale();
      } else if (auto* encodings = event.get_if<RfbEvent::SetEncodings>()) {
        encoder_.set_encodings(encodings->encodings);
        encoder_.mark_all_stale();
      } else if (auto* request = event.get_if<RfbEvent::UpdateRequest>()) {
        if (!request->incremental) encoder_.mark_all_stale();
        pending_ = *request;
      } else if (auto* key = event.get_if<RfbEvent::Key>()) {
        input_.key(key->keysym, key->down);
      } else if (auto* pointer = event.get_if<RfbEvent::Pointer>()) {
        const auto point = to_desktop(pointer->x, pointer->y);
        input_.injector->pointer(buttons_, pointer->buttons, point.x, point.y);
        buttons_ = pointer->buttons;
      }
    }
    return std::nullopt;
  }

  // A viewer pixel as a desktop point. While the viewer's framebuffer keeps
  // a size the picture no longer has, it sees the picture stretched to it,
  // so its pixels are scaled back to the picture's first.
  capture::DesktopPoint to_desktop(std::uint16_t x, std::uint16_t y) const {
    const auto& layout = capturer_->layout();
    const std::uint32_t w = layout.picture_width();
    const std::uint32_t h = layout.picture_height();
    if (w != fb_width_ && fb_width_ > 0) x = std::uint16_t(std::min<std::uint64_t>(std::uint64_t{x} * w / fb_width_, w - 1));
    if (h != fb_height_ && fb_height_ > 0) y = std::uint16_t(std::min<std::uint64_t>(std::uint64_t{y} * h / fb_height_, h - 1));
    return layout.to_desktop(x, y);
  }

  std::optional<Ended> new_settings(const protocol::Capture& settings) {
    const std::uint32_t old_long_side = settings_.max_long_side;
    // The picture is made gray in place, so a new colour choice needs it
    // whole again.
    if (is_gray(settings) != is_gray(settings_)) picture_ = {};
    settings_ = settings;
    if (settings.jpeg_quality != encoder_.jpeg_quality() || is_gray(settings) != encoder_.gray()) {
      encoder_.set_quality(settings.jpeg_quality, is_gray(settings));
      encoder_.mark_all_stale();
    }
    if (settings.max_long_side != old_long_side) reopen();
    auto state = protocol::capture_state(settings_, fb_width_, fb_height_, true);
    state["w"] = capturer_->layout().picture_width();
    state["h"] = capturer_->layout().picture_height();
    if (!send_json(outgoing_, state)) return Ended{StreamEnd::LinkClosed};
    return std::nullopt;
  }

  // Replaces the capturer with a new one; false (old one kept) on failure.
  bool reopen() {
    auto opened = system_.open_capturer(settings_.max_long_side);
    if (!opened) {
      logger().warn("capture reopen: {}", opened.error().display());
      return false;
    }
    capturer_ = std::move(opened).value();
    rings_ = capturer_->ring_on_change(commands_.bell());
    return true;
  }

  bool send_state(bool capturing, const std::optional<std::string>& reason = std::nullopt) {
    return send_json(outgoing_, protocol::capture_state(settings_, fb_width_, fb_height_, capturing, reason));
  }

  std::optional<Ended> frame_step() {
    next_frame_ = Clock::now() + frame_interval(settings_);
    unchanged_ = false;
    capturer_->refresh();   // what the screen shows now, not at the capture's own pace
    commands_.take_ring();  // this grab sees what was written before
    Step step;
    if (is_gray(settings_)) {
      // Made gray in place: a copy of its own.
      auto grabbed = capturer_->grab_into(picture_);
      if (!grabbed) return capture_failed(grabbed.error());
      to_gray(picture_, grabbed.value());
      step = prepare(picture_, grabbed.value());
    } else {
      // In colour the capturer's own picture serves, while it lends it.
      picture_ = {};
      auto failed = capturer_->view(
          [&](const frame::Frame& picture, const frame::Changes& changed) { step = prepare(picture, changed); });
      if (failed) return capture_failed(*failed);
    }
    failures_ = 0;
    return send(std::move(step));
  }

  // What a frame step sends, worked out from the picture alone.
  struct Step {
    bool resized = false;  // the framebuffer takes the picture's new size
    std::optional<std::vector<std::uint8_t>> update;
  };

  Step prepare(const frame::Frame& picture, const frame::Changes& changed) {
    if (picture.width != fb_width_ || picture.height != fb_height_) {
      if (encoder_.encodings().desktop_size) {
        fb_width_ = picture.width;
        fb_height_ = picture.height;
        encoder_.forget_shown();
        pending_.reset();  // used up by the size change; the next request gets the picture
        return Step{true, std::nullopt};
      }
      if (stretched_.width != fb_width_ || stretched_.height != fb_height_) {
        stretched_ = frame::Frame::blank(fb_width_, fb_height_);
      }
      frame::blit_scaled(picture.pixels.data(), picture.width, picture.height, picture.stride(), stretched_, 0, 0,
                         fb_width_, fb_height_);
      return Step{false, encoder_.update(stretched_, *pending_, frame::Changes::all())};
    }
    return Step{false, encoder_.update(picture, *pending_, changed)};
  }

  std::optional<Ended> send(Step step) {
    if (step.resized) {
      if (!send_rfb(outgoing_, desktop_size_update(std::uint16_t(fb_width_), std::uint16_t(fb_height_))) ||
          !send_state(true)) {
        return Ended{StreamEnd::LinkClosed};
      }
      return std::nullopt;
    }
    if (!step.update) {
      // Nothing changed: compared again once the capturer has written (or
      // next frame, when it cannot tell).
      unchanged_ = rings_;
      return std::nullopt;
    }
    pending_.reset();
    if (!send_rfb(outgoing_, *step.update)) return Ended{StreamEnd::LinkClosed};
    return std::nullopt;
  }

  std::optional<Ended> capture_failed(const capture::CaptureError& error) {
    logger().warn("capture: {}", error.display());
    if (++failures_ >= max_failures) return Ended{StreamEnd::CaptureFailed};
    if (failures_ == 1 && !send_state(false, "stopped")) return Ended{StreamEnd::LinkClosed};
    std::this_thread::sleep_for(timing::scaled(1s));  // resumes by itself when interrupted
    if (reopen()) {
      encoder_.mark_all_stale();
      if (!send_state(true)) return Ended{StreamEnd::LinkClosed};
    }
    return std::nullopt;
  }

  protocol::Capture settings_;
  std::optional<protocol::Capture> deferred_;  // the latest settings before Start
  std::unique_ptr<capture::Capturer> capturer_;
  input::Input input_;
  std::uint8_t buttons_ = 0;
  rfb::server::RfbServer server_;
  rfb::encoder::Encoder encoder_;
  std::uint32_t fb_width_;
  std::uint32_t fb_height_;
  std::optional<rfb::UpdateRequest> pending_;
  // In gray only, kept from frame to frame: the capturer brings it up to
  // date in place.
  frame::Frame picture_;
  frame::Frame stretched_;  // the picture at the framebuffer's size, when that differs
  Clock::time_point next_frame_;
  // The capturer rings when it has something new; the last frame step found
  // nothing for the pending request, and nothing happened since.
  bool rings_ = false;
  bool unchanged_ = false;
  int failures_ = 0;
  CommandReceiver& commands_;
  link::OutgoingSender& outgoing_;
  System& system_;
};

}  // namespace

void run(protocol::Capture settings, CommandReceiver commands, link::OutgoingSender outgoing,
         runtime::Sender<StreamEnd> ends, runtime::OneshotSender<StartReply> reply, System system) {
  fill_defaults(system);

  auto opened = system.open_capturer(settings.max_long_side);
  if (!opened) {
    reply.send(opened.error());
    return;
  }
  auto events = system.open_events();
  if (!events || !events->create_source()) {  // the probe's source is released at once
    reply.send(capture::CaptureError::failed("input injection unavailable"));
    return;
  }

  Streamer streamer(settings, std::move(opened).value(), std::move(events), commands, outgoing, system);
  reply.send(streamer.picture_size());  // nobody listening any more is no matter

  if (streamer.wait_for_start()) return;
  const std::vector<std::uint8_t> greeting(rfb::server::greeting.begin(), rfb::server::greeting.end());
  if (!send_rfb(outgoing, greeting)) {
    ends.try_send(StreamEnd::LinkClosed);
    return;
  }
  const Ended end = streamer.serve();
  streamer.release_input();
  if (end.kind) ends.try_send(*end.kind);
}

}  // namespace zov_desktop::stream
