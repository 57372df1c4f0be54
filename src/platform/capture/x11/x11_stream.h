#pragma once
// One capture stream on X11: a thread with its own X connection grabs its
// monitor's rectangle through shared memory when XDamage reports a change
// there (or the pointer moves), draws the cursor in, scales the picture to
// the configured size and hands it to the outputs, at most once per
// minimum frame interval. An unchanged screen costs nothing: the thread
// sleeps until the server reports damage, a new cursor or pointer motion
// (XInput 2; without it the pointer is asked for once per interval, and
// without XDamage every interval is a frame). The pointer is also asked for
// once per interval while it is over a window, where the root hears of no
// move, and is taken as the process's own injection put it (pointer_hints.h).
// On several X screens joined by Xinerama, whose root's damage sees only
// the first, a head that reported no change for a second is compared with
// the screen once a second. X errors during a grab (a monitor that went
// away) drop that frame; they never end the process, nor does a lost
// server. Once the displays are no longer those listed (RandR reports a
// new screen size or monitors), the stream stops by itself and tells its
// outputs (StreamOutput::did_stop_with_error).
//
// Frames go to the outputs on the capture thread as they are made, so the
// queue depth has nothing to bound here. When the one screen output at the
// start offers a picture of the monitor's size to write into
// (frame_target.h) and no scaling is asked, frames are written there in
// place, cursor included, and no picture of the monitor is kept here (nor
// are sample buffers delivered). Without "scales to fit" frames
// keep the monitor's own size. Without XDamage every interval grabs the
// whole monitor.
//
// flush() reads what is pending at once, on the capture thread, and waits
// for it: the consumer's reads then set the pace, and a change is read just
// before it is needed instead of up to a frame interval earlier or later by
// a clock of its own.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/capture/screen_capture.h"
#include "platform/capture/x11/monitors.h"

namespace zov_desktop::platform::capture::x11 {

class X11Stream : public Stream {
 public:
  // `listed`: the displays the stream's display was listed among; none:
  // those at the start.
  X11Stream(std::string display_name, const MonitorRect& area, const StreamConfiguration& configuration,
            std::optional<Monitors> listed = std::nullopt);
  ~X11Stream() override;

  std::optional<Error> add_stream_output(std::unique_ptr<StreamOutput> output,
                                         OutputType type) override;
  std::optional<Error> start_capture() override;
  std::optional<Error> stop_capture() override;
  // Waits at most kFlushPatience, so a server that does not answer holds
  // the consumer back no longer than that.
  void flush() override;

  // Frames handed to the outputs so far; for tests and benchmarks.
  std::uint64_t frames_delivered() const { return frames_.load(); }

 private:
  struct Capture;  // the thread's X connection and pictures
  void run(Capture& capture);
  void deliver(SampleBuffer& sample);
  void stopped(const Error& error);
  std::uint64_t flushes_asked();
  void flushed(std::uint64_t asked);

  const std::string display_name_;
  const MonitorRect area_;
  const StreamConfiguration configuration_;
  std::optional<Monitors> listed_;

  std::mutex outputs_mutex_;
  std::vector<std::unique_ptr<StreamOutput>> screen_outputs_;
  std::vector<std::unique_ptr<StreamOutput>> other_outputs_;  // never called here

  std::unique_ptr<Capture> capture_;
  std::thread thread_;
  int wake_fd_ = -1;
  std::atomic<bool> stopping_{false};
  std::atomic<std::uint64_t> frames_{0};

  // Flushes asked for and served, in order; the thread serves every one
  // asked before it looked.
  std::mutex flush_mutex_;
  std::condition_variable flush_served_;
  std::uint64_t flushes_asked_ = 0;
  std::uint64_t flushes_served_ = 0;
};

}  // namespace zov_desktop::platform::capture::x11
