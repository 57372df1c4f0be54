#pragma once
// The real capturer over the scripted capture framework, for streaming
// tests that need the canvas and its writers: one display, frames written
// when the test shows them (as the capture thread would), and a record of
// every grab the streaming thread makes.

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/capture/fake/fake_screen_capture.h"
#include "stream/run.h"

namespace zov_desktop::stream::test {

class ScriptedDisplay : public std::enable_shared_from_this<ScriptedDisplay> {
 public:
  // A display of `width` x `height` points.
  ScriptedDisplay(double width, double height);

  // Opens capturers on this display, each counting its grabs here.
  System::OpenCapturer opener();

  // Writes a frame of one colour (0xRRGGBB) through the latest capturer's
  // writer, on the calling thread.
  void show(std::uint32_t rgb);

  std::size_t grab_count();
  std::vector<std::chrono::steady_clock::time_point> grab_times();

 private:
  friend class CountingCapturer;
  void grabbed();

  std::shared_ptr<platform::capture::fake::FakeScreenCapture> framework_;
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> grabs_;
};

}  // namespace zov_desktop::stream::test
