#include "stream/live_viewer.h"

#include <gtest/gtest.h>

#include <cstring>

#include "capture/macos/mac_capturer.h"
#include "platform/capture/x11/x11_screen_capture.h"
#include "platform/input/x11/xtest_events.h"

namespace zov_desktop::stream::test {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

std::uint32_t u16(const Bytes& b, std::size_t at) { return std::uint32_t{b[at]} << 8 | b[at + 1]; }

}  // namespace

System x11_system(const std::string& display) {
  return {[display](std::uint32_t side) -> capture::Expected<std::unique_ptr<capture::Capturer>> {
            capture::macos::MacCapturer::System on{std::make_shared<platform::capture::x11::X11ScreenCapture>(display),
                                                   [] { return permissions::Missing{}; }};
            auto opened = capture::macos::MacCapturer::open(side, on);
            if (!opened) return opened.error();
            return std::unique_ptr<capture::Capturer>(std::move(opened).value());
          },
          [display] { return platform::input::x11::open_events(display.c_str()); }};
}

LiveViewer::LiveViewer(const std::string& display, const protocol::Capture& settings,
                       std::vector<std::int32_t> encodings) {
  auto [out_tx, out] = runtime::bounded<link::Outgoing>(link::kOutgoingCapacity);
  auto [end_tx, ends] = runtime::unbounded<StreamEnd>();
  auto [reply_tx, reply] = runtime::oneshot<StartReply>();
  auto [commands, cmd_rx] = command_queue();
  out_ = std::move(out);
  ends_ = std::move(ends);
  commands_ = std::move(commands);
  thread_ = std::thread(run, settings, std::move(cmd_rx), std::move(out_tx), std::move(end_tx), std::move(reply_tx),
                        x11_system(display));
  std::optional<StartReply> answer;
  for (auto until = Clock::now() + 30s; !answer && Clock::now() < until; std::this_thread::sleep_for(1ms)) {
    answer = reply.try_receive();
  }
  if (!answer || !answer->ok()) {
    ADD_FAILURE() << "the stream did not start" << (answer ? ": " + answer->error().display() : "");
    return;
  }
  commands_.send(Command::start());
  next_binary(30s);  // the greeting
  Bytes hello = handshake();
  Bytes choice = {2, 0};
  put16(choice, std::uint32_t(encodings.size()));
  for (std::int32_t e : encodings) {
    put16(choice, std::uint32_t(e) >> 16);
    put16(choice, std::uint32_t(e) & 0xffff);
  }
  hello.insert(hello.end(), choice.begin(), choice.end());
  send(hello);
  next_binary(30s);  // security types
  next_binary(30s);  // security result
  const Bytes init = next_binary(30s);
  if (init.size() < 4) {
    ADD_FAILURE() << "no ServerInit";
    return;
  }
  framebuffer_ = frame::Frame::blank(u16(init, 0), u16(init, 2));
}

LiveViewer::~LiveViewer() {
  commands_.send(Command::stop());
  out_.close();  // a thread waiting for room gives up
  if (thread_.joinable()) thread_.join();
}

Bytes LiveViewer::next_binary(Clock::duration wait) {
  for (const auto until = Clock::now() + wait; Clock::now() < until; std::this_thread::sleep_for(1ms)) {
    while (auto item = out_.try_receive()) {
      if (auto* b = std::get_if<link::Outgoing::Binary>(&item->value)) return b->bytes;
      if (auto* t = std::get_if<link::Outgoing::Text>(&item->value)) {
        if (auto value = json::parse(t->text)) states_.push_back(*value);
      }
    }
  }
  return {};
}

bool LiveViewer::apply_update(Clock::duration wait) {
  const auto until = Clock::now() + wait;
  Bytes& buffer = incoming_;
  // Whole when the bytes so far hold every rectangle the header counts.
  const auto complete = [&buffer]() -> bool {
    if (buffer.size() < 4) return false;
    std::size_t at = 4;
    for (std::uint32_t i = 0, n = u16(buffer, 2); i < n; ++i) {
      if (buffer.size() < at + 12) return false;
      const std::uint32_t w = u16(buffer, at + 4), h = u16(buffer, at + 6);
      const bool raw = u16(buffer, at + 8) == 0 && u16(buffer, at + 10) == 0;
      at += 12 + (raw ? std::size_t{w} * h * 4 : 0);
    }
    return buffer.size() >= at;
  };
  while (!complete()) {
    const auto left = until - Clock::now();
    if (left <= Clock::duration::zero()) return false;
    const Bytes piece = next_binary(left);
    buffer.insert(buffer.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(buffer[0], 0) << "not a FramebufferUpdate";
  std::size_t at = 4;
  for (std::uint32_t i = 0, n = u16(buffer, 2); i < n; ++i) {
    const std::uint32_t x = u16(buffer, at), y = u16(buffer, at + 2);
    const std::uint32_t w = u16(buffer, at + 4), h = u16(buffer, at + 6);
    const auto encoding = static_cast<std::int32_t>(u16(buffer, at + 8) << 16 | u16(buffer, at + 10));
    at += 12;
    if (encoding == -223) {
      framebuffer_ = frame::Frame::blank(w, h);
      ++resizes_;
      continue;
    }
    EXPECT_EQ(encoding, 0) << "only Raw was asked for";
    EXPECT_LE(x + w, framebuffer_.width);
    EXPECT_LE(y + h, framebuffer_.height);
    for (std::uint32_t r = 0; r < h && y + r < framebuffer_.height; ++r) {
      std::memcpy(framebuffer_.pixels.data() + (std::size_t{y + r} * framebuffer_.width + x) * 4,
                  buffer.data() + at + std::size_t{r} * w * 4, std::size_t{std::min(w, framebuffer_.width - x)} * 4);
    }
    at += std::size_t{w} * h * 4;
  }
  EXPECT_EQ(at, buffer.size()) << "bytes after the update";
  buffer.clear();
  return true;
}

bool LiveViewer::until(const std::function<bool(const frame::Frame&)>& good, std::chrono::seconds patience) {
  const auto end = Clock::now() + patience;
  bool first = true;
  while (Clock::now() < end) {
    send(request(!first));
    first = false;
    // An unchanged screen answers nothing: asked again after a while.
    if (apply_update(std::min<Clock::duration>(200ms, end - Clock::now())) && good(framebuffer_)) return true;
  }
  return good(framebuffer_);
}

}  // namespace zov_desktop::stream::test
