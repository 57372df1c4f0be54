#include "platform/capture/x11/x11_stream.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <optional>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/capture/x11/box_scaler.h"
#include "platform/capture/x11/connection.h"
#include "platform/capture/x11/cursor.h"
#include "platform/capture/x11/grabber.h"
#include "platform/capture/x11/motion.h"
#include "platform/capture/x11/pixel_rect.h"
#include "platform/capture/x11/pointer_hints.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xdamage.h>
#include <X11/extensions/Xfixes.h>
#include <X11/extensions/Xrandr.h>

namespace zov_desktop::platform::capture::x11 {
namespace {

constexpr std::uint32_t kLargestSide = 16384;
// How long a flush waits for the capture thread at most: a frame being
// read, then the one asked for, on a loaded machine.
constexpr auto kFlushPatience = std::chrono::milliseconds(50);
// How long a head of joined screens may report no change before it is
// compared with the screen, and how often at most.
constexpr std::chrono::seconds kUnreportedCompare{1};

// A delivered frame: always complete, always lockable.
class Sample : public SampleBuffer, public PixelBuffer {
 public:
  Sample(const std::uint8_t* pixels, std::size_t width, std::size_t height, std::size_t stride,
         std::vector<DirtyRect> dirty)
      : pixels_(pixels), width_(width), height_(height), stride_(stride), dirty_(std::move(dirty)) {}

  std::optional<std::int64_t> frame_status() const override {
    return static_cast<std::int64_t>(FrameStatus::Complete);
  }
  PixelBuffer* image_buffer() override { return this; }
  bool lock_read_only() override { return true; }
  void unlock_read_only() override {}
  bool is_planar() const override { return false; }
  std::size_t width() const override { return width_; }
  std::size_t height() const override { return height_; }
  std::size_t bytes_per_row() const override { return stride_; }
  std::size_t data_size() const override { return stride_ * height_; }
  const std::uint8_t* base_address() const override { return pixels_; }
  std::optional<std::vector<DirtyRect>> dirty_rects() const override { return dirty_; }

 private:
  const std::uint8_t* pixels_;
  std::size_t width_;
  std::size_t height_;
  std::size_t stride_;
  std::vector<DirtyRect> dirty_;
};

// Rectangles of source pixels still to be read, few and cheap to keep:
// past a handful they become their bounding box.
class Region {
 public:
  static constexpr std::size_t kMost = 16;

  void add(const PixelRect& rect) {
    if (rect.empty()) return;
    for (PixelRect& r : rects_) {
      if (contains(r, rect)) return;
      if (contains(rect, r)) {
        r = rect;
        return;
      }
    }
    rects_.push_back(rect);
    if (rects_.size() > kMost) {
      PixelRect all;
      for (const PixelRect& r : rects_) all = all.united(r);
      rects_.assign(1, all);
    }
  }
  void add(const Region& other) {
    for (const PixelRect& r : other.rects_) add(r);
  }
  bool empty() const { return rects_.empty(); }
  const std::vector<PixelRect>& rects() const { return rects_; }
  void clear() { rects_.clear(); }

 private:
  static bool contains(const PixelRect& a, const PixelRect& b) {
    return a.x0 <= b.x0 && a.y0 <= b.y0 && a.x1 >= b.x1 && a.y1 >= b.y1;
  }
  std::vector<PixelRect> rects_;
};

// "1600x1200+0+0, 800x600+1600+0", for the log.
std::string describe(const Monitors& monitors) {
  std::string text;
  for (const MonitorRect& m : monitors.rects) {
    if (!text.empty()) text += ", ";
    text += std::to_string(m.width) + "x" + std::to_string(m.height) + "+" + std::to_string(m.x) + "+" +
            std::to_string(m.y);
  }
  return text;
}

DirtyRect dirty_of(const PixelRect& r) {
  return {double(r.x0), double(r.y0), double(r.x1 - r.x0), double(r.y1 - r.y0)};
}

std::chrono::nanoseconds frame_interval(const MediaTime& t) {
  using namespace std::chrono;
  if (t.value <= 0 || t.timescale <= 0) return nanoseconds(0);
  return duration_cast<nanoseconds>(duration<double>(double(t.value) / double(t.timescale)));
}

}  // namespace

struct X11Stream::Capture {
  std::unique_ptr<Connection> connection;
  std::unique_ptr<Grabber> grabber;
  Damage damage = 0;
  int damage_event = 0;
  XserverRegion region = 0;
  bool xfixes = false;
  int xfixes_event = 0;
  int xi_opcode = 0;  // 0: no motion events, the pointer is asked for
  int randr_event = -1;  // -1: no RandR, the displays are never looked at again
  Monitors listed;        // the displays the stream's display was listed among
  std::unique_ptr<PointerHints> hints;
  // The one output's picture when frames are written there in place (at the
  // monitor's size only); none: they go out as samples.
  FrameTarget* target = nullptr;
  std::optional<BoxScaler> scaler;  // none: frames go out at the monitor's size
  std::vector<std::uint8_t> scaled;
  std::uint32_t out_width = 0;
  std::uint32_t out_height = 0;

  ~Capture() {
    if (!connection || connection->broken()) return;
    ::Display* display = connection->get();
    if (damage) XDamageDestroy(display, damage);
    if (region) XFixesDestroyRegion(display, region);
    XSync(display, False);
    connection->take_error();
  }
};

X11Stream::X11Stream(std::string display_name, const MonitorRect& area,
                     const StreamConfiguration& configuration, std::optional<Monitors> listed)
    : display_name_(std::move(display_name)), area_(area), configuration_(configuration), listed_(std::move(listed)) {}

X11Stream::~X11Stream() {
  if (thread_.joinable()) stop_capture();
}

std::optional<Error> X11Stream::add_stream_output(std::unique_ptr<StreamOutput> output,
                                                  OutputType type) {
  if (!output) return Error{"invalid output", "no output given"};
  std::lock_guard lock(outputs_mutex_);
  (type == OutputType::Screen ? screen_outputs_ : other_outputs_).push_back(std::move(output));
  return std::nullopt;
}

std::optional<Error> X11Stream::start_capture() {
  if (thread_.joinable()) return Error{"already capturing", ""};
  if (configuration_.pixel_format != kPixelFormat32BGRA) {
    char text[32];
    std::snprintf(text, sizeof text, "0x%08x", configuration_.pixel_format);
    return Error{"unsupported pixel format", text};
  }
  if (configuration_.width == 0 || configuration_.height == 0 ||
      configuration_.width > kLargestSide || configuration_.height > kLargestSide) {
    return Error{"invalid size", std::to_string(configuration_.width) + "x" +
                                     std::to_string(configuration_.height)};
  }
  auto capture = std::make_unique<Capture>();
  std::string why;
  capture->connection = Connection::open(display_name_, why);
  if (!capture->connection) return Error{"XOpenDisplay", why};
  ::Display* display = capture->connection->get();
  const auto w = static_cast<std::uint32_t>(area_.width);
  const auto h = static_cast<std::uint32_t>(area_.height);
  if (configuration_.scales_to_fit) {
    capture->out_width = configuration_.width;
    capture->out_height = configuration_.height;
  } else {
    capture->out_width = w;
    capture->out_height = h;
  }
  const bool same_size = capture->out_width == w && capture->out_height == h;
  if (same_size) {
    // Written in place when the one output keeps a picture of this size:
    // no picture of the monitor is kept here then.
    std::lock_guard lock(outputs_mutex_);
    FrameTarget* target = screen_outputs_.size() == 1 ? screen_outputs_.front()->frame_target() : nullptr;
    if (target && target->width() == w && target->height() == h) capture->target = target;
  }
  capture->grabber = Grabber::create(*capture->connection, area_, why,
                                     capture->target ? Grabber::Picture::Callers : Grabber::Picture::Own);
  if (!capture->grabber) return Error{"unsupported visual", why};

  const Window root = DefaultRootWindow(display);
  int error_base = 0;
  int event_base = 0;
  int major = 2;
  int minor = 0;
  capture->xfixes = XFixesQueryExtension(display, &event_base, &error_base) &&
                    XFixesQueryVersion(display, &major, &minor) && major >= 2;
  if (capture->xfixes) {
    capture->xfixes_event = event_base;
    if (configuration_.shows_cursor) XFixesSelectCursorInput(display, root, XFixesDisplayCursorNotifyMask);
    if (XDamageQueryExtension(display, &event_base, &error_base)) {
      capture->damage_event = event_base;
      capture->damage = XDamageCreate(display, root, XDamageReportNonEmpty);
      capture->region = XFixesCreateRegion(display, nullptr, 0);
    }
  }
  XSync(display, False);
  if (auto error = capture->connection->take_error()) {
    // Without damage reports every interval grabs the whole monitor.
    capture->damage = 0;
    capture->region = 0;
  }
  if (configuration_.shows_cursor && capture->xfixes) capture->xi_opcode = select_motion(*capture->connection);
  // A new screen size, a mode or an output changed: the displays are looked
  // at again. Listed first, so that no change after the look is missed.
  int rr_error = 0;
  if (XRRQueryExtension(display, &event_base, &rr_error)) {
    XRRSelectInput(display, root, RRScreenChangeNotifyMask | RRCrtcChangeNotifyMask | RROutputChangeNotifyMask);
    XSync(display, False);
    if (!capture->connection->take_error()) capture->randr_event = event_base;
  }
  capture->listed = listed_ ? *listed_ : monitors(display);

  if (!same_size) {
    capture->scaler.emplace(w, h, capture->out_width, capture->out_height);
    capture->scaled.assign(std::size_t{capture->out_width} * capture->out_height * 4, 0);
  }

  wake_fd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wake_fd_ < 0) return Error{"eventfd", "no wake-up descriptor"};
  if (capture->xfixes && configuration_.shows_cursor) {
    capture->hints = std::make_unique<PointerHints>(DisplayString(display), wake_fd_);
  }
  stopping_ = false;
  capture_ = std::move(capture);
  thread_ = std::thread([this, &capture = *capture_] {
    pthread_setname_np(pthread_self(), "zov-capture");  // for per-thread CPU figures
    run(capture);
  });
  return std::nullopt;
}

std::optional<Error> X11Stream::stop_capture() {
  if (!thread_.joinable()) return Error{"not capturing", ""};
  stopping_ = true;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  thread_.join();
  capture_.reset();
  close(wake_fd_);
  wake_fd_ = -1;
  flushed(flushes_asked());  // nobody is left to serve them
  return std::nullopt;
}

void X11Stream::flush() {
  if (!thread_.joinable()) return;
  std::unique_lock lock(flush_mutex_);
  const std::uint64_t ticket = ++flushes_asked_;
  const std::uint64_t one = 1;
  [[maybe_unused]] const ssize_t n = write(wake_fd_, &one, sizeof one);
  flush_served_.wait_for(lock, kFlushPatience, [&] { return flushes_served_ >= ticket; });
}

std::uint64_t X11Stream::flushes_asked() {
  std::lock_guard lock(flush_mutex_);
  return flushes_asked_;
}

void X11Stream::flushed(std::uint64_t asked) {
  {
    std::lock_guard lock(flush_mutex_);
    flushes_served_ = std::max(flushes_served_, asked);
  }
  flush_served_.notify_all();
}

void X11Stream::deliver(SampleBuffer& sample) {
  std::lock_guard lock(outputs_mutex_);
  for (auto& output : screen_outputs_) output->did_output_sample_buffer(sample, OutputType::Screen);
  ++frames_;
}

void X11Stream::stopped(const Error& error) {
  std::lock_guard lock(outputs_mutex_);
  for (auto& output : screen_outputs_) output->did_stop_with_error(error);
}

void X11Stream::run(Capture& capture) {
  using Clock = std::chrono::steady_clock;
  ::Display* display = capture.connection->get();
  const Window root = DefaultRootWindow(display);
  const auto width = static_cast<std::uint32_t>(area_.width);
  const auto height = static_cast<std::uint32_t>(area_.height);
  const PixelRect whole{0, 0, width, height};
  const auto interval = std::max<std::chrono::nanoseconds>(
      frame_interval(configuration_.minimum_frame_interval), std::chrono::milliseconds(1));
  const bool cursor_wanted = configuration_.shows_cursor && capture.xfixes;
  // Without motion events the pointer is asked for on every frame.
  const bool polls_pointer = cursor_wanted && capture.xi_opcode == 0;
  // The root's damage may miss this head: it is compared with the screen
  // when it reported nothing for a while.
  const bool compares = capture.damage != 0 && capture.listed.joined_screens;

  Grabber& grabber = *capture.grabber;
  CursorOverlay overlay;
  std::optional<CursorImage> cursor;
  bool cursor_changed = cursor_wanted;
  bool moved = cursor_wanted;  // where the pointer is is not known yet
  bool over_window = false;    // the pointer was last seen over a window, not the bare root
  std::optional<std::pair<int, int>> hinted;  // where this process's injection put the pointer
  bool damaged = false;
  bool look_at_displays = true;  // they may have changed since they were listed
  int pointer_x = -1;
  int pointer_y = -1;
  Region pending;  // source pixels not yet read since they changed
  pending.add(whole);
  auto next = Clock::now();
  auto last_report = next;  // of a change on this head, or of a comparison

  // Sleeps until the wake-up (a stop, a pointer hint or a flush), `for_events` also
  // until the server sends something, and at most `limit` when there is one.
  const int x_fd = ConnectionNumber(display);
  const auto sleep = [this, x_fd](bool for_events, std::optional<Clock::duration> limit) {
    pollfd fds[2] = {{wake_fd_, POLLIN, 0}, {x_fd, POLLIN, 0}};
    const int ms = limit ? static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(*limit).count()) : -1;
    if (poll(fds, for_events ? 2 : 1, ms) > 0 && (fds[0].revents & POLLIN)) {
      std::uint64_t count = 0;
      [[maybe_unused]] const ssize_t n = read(wake_fd_, &count, sizeof count);
    }
  };
  // Flushes are served by the iteration that saw them, once it is over.
  std::uint64_t served = 0;
  std::uint64_t serving = 0;
  const auto serve = [this, &served](std::uint64_t asked) {
    if (asked <= served) return;
    served = asked;
    flushed(asked);
  };

  while (!stopping_) {
    serve(serving);
    // A lost server sends nothing more: only the stop is waited for.
    if (capture.connection->broken()) {
      serve(flushes_asked());
      sleep(false, std::nullopt);
      continue;
    }
    // What Xlib has read already and what waits on the socket; never blocks.
    while (XPending(display) > 0) {
      XEvent event;
      XNextEvent(display, &event);
      if (capture.damage && event.type == capture.damage_event + XDamageNotify) damaged = true;
      if (capture.xfixes && event.type == capture.xfixes_event + XFixesCursorNotify) cursor_changed = true;
      if (cursor_wanted && is_motion(event, capture.xi_opcode)) moved = true;
      if (capture.randr_event >= 0 &&
          (event.type == capture.randr_event + RRScreenChangeNotify || event.type == capture.randr_event + RRNotify)) {
        XRRUpdateConfiguration(&event);
        look_at_displays = true;
      }
    }
    if (look_at_displays && capture.randr_event >= 0) {
      look_at_displays = false;
      const Monitors now = monitors(display);
      capture.connection->take_error();
      if (now != capture.listed && !capture.connection->broken()) {
        // The layout made of the listed displays no longer fits: whoever
        // captures must start again. Nothing more is read until the stop.
        stopped(Error{"displays changed", describe(now)});
        while (!stopping_) {
          serve(flushes_asked());
          sleep(false, std::nullopt);
        }
        return;
      }
    }
    if (capture.hints) {
      if (auto hint = capture.hints->take()) hinted = hint;
    }
    // A flush asked for by now is served by this iteration, whatever the
    // time: everything the server sent before it was asked has been read.
    serving = flushes_asked();
    const bool flushing = serving > served;
    // Frames keep their interval: until it is up, what the server sends
    // waits on the socket, read with one wake-up however much comes.
    const auto now = Clock::now();
    const auto left = next - now;
    if (left > Clock::duration::zero() && !flushing) {
      sleep(false, left);
      continue;  // re-check stopping, events and the time
    }
    const auto compare_at = last_report + kUnreportedCompare;
    const bool compare = compares && now >= compare_at;
    const bool work = damaged || cursor_changed || moved || hinted || !pending.empty() || capture.damage == 0 ||
                      polls_pointer || (cursor_wanted && over_window) || compare;
    if (!work) {
      if (flushing) continue;  // nothing to bring: served as it is
      // Nothing changed: sleep until the server tells of a change, a stop or
      // a hint, or the next comparison.
      sleep(true, compares ? std::optional<Clock::duration>(compare_at - now) : std::nullopt);
      next = std::max(next, Clock::now());  // a change after a long rest is read at once
      continue;
    }
    // A flush moves the own frames' time only when it brings something.
    if (!flushing) next = std::max(next + interval, now);

    if (damaged && capture.damage) {
      XDamageSubtract(display, capture.damage, None, capture.region);
      int count = 0;
      XRectangle* rects = XFixesFetchRegion(display, capture.region, &count);
      for (int i = 0; rects && i < count; ++i) {
        const XRectangle& b = rects[i];
        const std::int64_t x0 = std::max<std::int64_t>(std::int64_t{b.x} - area_.x, 0);
        const std::int64_t y0 = std::max<std::int64_t>(std::int64_t{b.y} - area_.y, 0);
        const std::int64_t x1 = std::min<std::int64_t>(std::int64_t{b.x} + b.width - area_.x, width);
        const std::int64_t y1 = std::min<std::int64_t>(std::int64_t{b.y} + b.height - area_.y, height);
        if (x0 < x1 && y0 < y1) {
          pending.add({static_cast<std::uint32_t>(x0), static_cast<std::uint32_t>(y0),
                       static_cast<std::uint32_t>(x1), static_cast<std::uint32_t>(y1)});
          last_report = now;
        }
      }
      if (rects) XFree(rects);
    } else if (capture.damage == 0) {
      pending.clear();
      pending.add(whole);
    }
    damaged = false;
    if (compare) {
      // The whole head is compared: what damage said changed is in it.
      pending.clear();
      last_report = now;
    }

    bool cursor_moved = false;
    if (cursor_wanted) {
      if (cursor_changed) {
        cursor = fetch_cursor(display);
        cursor_changed = false;
        cursor_moved = true;
      }
      if (hinted) {
        // Sent there a moment ago; the server may not have moved it yet,
        // so it is not asked until later frames.
        if (hinted->first != pointer_x || hinted->second != pointer_y) cursor_moved = true;
        pointer_x = hinted->first;
        pointer_y = hinted->second;
        hinted.reset();
        moved = false;
      } else {
        // Asked with every frame: motion, a change on the screen or of the
        // cursor, or the pointer over a window, where a warp or a move the
        // server tells nobody of raises no event here.
        moved = false;
        Window root_return = 0;
        Window child = 0;
        int x = 0;
        int y = 0;
        int wx = 0;
        int wy = 0;
        unsigned mask = 0;
        if (XQueryPointer(display, root, &root_return, &child, &x, &y, &wx, &wy, &mask)) {
          over_window = child != None;
          if (x != pointer_x || y != pointer_y) {
            pointer_x = x;
            pointer_y = y;
            cursor_moved = true;
          }
        }
      }
    }
    capture.connection->take_error();
    if (pending.empty() && !cursor_moved && !compare) continue;  // nothing changed: no work
    if (flushing) next = Clock::now() + interval;

    // Reads what changed into `to` (the pixels of the monitor, the cursor
    // taken off): the pending rectangles, or the whole head compared with
    // what `to` holds. False when the server refused.
    const auto read = [&](std::uint8_t* to, std::size_t stride, bool opaque, Region& changed) {
      bool grabbed = true;
      if (compare) {
        for (const PixelRect& r : grabber.refresh_rect_into(whole, to, stride, opaque, grabbed)) changed.add(r);
        return grabbed;
      }
      for (const PixelRect& r : pending.rects()) {
        if (opaque) {
          bool complete = false;
          changed.add(grabber.grab_rect_into(r, to, stride, complete));
          grabbed = complete && grabbed;
        } else {
          grabbed = grabber.grab_rect(r) && grabbed;
        }
      }
      if (!opaque && grabbed) changed.add(pending);
      return grabbed;
    };

    if (capture.target) {
      bool grabbed = true;
      bool same = false;
      capture.target->write_frame([&](const FrameTarget::Pixels& to) {
        const PixelRect removed = overlay.remove(to.data, to.stride);
        Region changed;
        grabbed = read(to.data, to.stride, true, changed);
        if (grabbed) {
          pending.clear();
          // A comparison that found nothing leaves the picture as it was
          // once the cursor is back in the same place.
          same = changed.empty() && !cursor_moved;
          if (cursor) changed.add(overlay.draw(*cursor, pointer_x, pointer_y, to.data, to.stride, area_));
          if (same) return std::vector<DirtyRect>{};
        }
        changed.add(removed);
        std::vector<DirtyRect> dirty;
        dirty.reserve(changed.rects().size());
        for (const PixelRect& r : changed.rects()) dirty.push_back(dirty_of(r));
        return dirty;
      });
      // Refused (the monitor left the screen, or the server is gone): the
      // pixels are read again next time, and the cursor drawn then.
      if (grabbed && !same) ++frames_;
      continue;
    }

    std::uint8_t* pixels = grabber.pixels();
    const std::size_t stride = grabber.stride();
    const PixelRect removed = overlay.remove(pixels, stride);
    Region changed;
    if (!read(pixels, stride, false, changed)) {
      // The monitor left the screen or the server is gone: this frame is
      // dropped and the pixels are read again next time, with those the
      // cursor was just taken off (the scaled picture still shows it there).
      pending.add(removed);
      continue;
    }
    pending.clear();
    const bool same = changed.empty() && !cursor_moved;
    if (cursor) changed.add(overlay.draw(*cursor, pointer_x, pointer_y, pixels, stride, area_));
    if (same) continue;  // compared and found unchanged
    changed.add(removed);

    std::vector<DirtyRect> dirty;
    dirty.reserve(changed.rects().size());
    if (capture.scaler) {
      for (const PixelRect& r : changed.rects()) {
        const PixelRect out = capture.scaler->scale(pixels, stride, capture.scaled.data(), r.x0, r.y0, r.x1, r.y1);
        if (!out.empty()) dirty.push_back(dirty_of(out));
      }
      Sample sample(capture.scaled.data(), capture.out_width, capture.out_height,
                    std::size_t{capture.out_width} * 4, std::move(dirty));
      deliver(sample);
    } else {
      for (const PixelRect& r : changed.rects()) dirty.push_back(dirty_of(r));
      Sample sample(pixels, width, height, stride, std::move(dirty));
      deliver(sample);
    }
  }
}

}  // namespace zov_desktop::platform::capture::x11
