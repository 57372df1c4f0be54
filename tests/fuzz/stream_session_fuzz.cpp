// A running streaming thread over the capture framework's and the input
// events' doubles (the real capturer, canvas and injector above them), fed
// viewer messages interleaved with frames the displays deliver, new
// displays, streams that stop by themselves, opens that fail, new capture
// settings and pauses, then Stop. The viewer picks its pixel format and
// encodings once, after the handshake; later bytes that would change them
// are not sent, so that what the thread sends can be read back: every
// FramebufferUpdate parses (Raw at the viewer's pixel size, Tight fills,
// JPEG images and basic data through one zlib stream, DesktopSize alone),
// inside the framebuffer of its moment, with nothing left over; every text
// is a "capture.state". The thread ends as the input makes it (a protocol
// error only after bytes the server refuses), and afterwards no key and no
// button the injector pressed is still down.

#include <atomic>
#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

#include "capture/macos/mac_capturer.h"
#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "fuzz/support/update_reader.h"
#include "json/json.h"
#include "platform/capture/fake/fake_sample_buffer.h"
#include "platform/capture/fake/fake_screen_capture.h"
#include "platform/input/fake/fake_event_services.h"
#include "rfb/server/rfb_server.h"
#include "stream/run.h"
#include "timing/timing.h"

namespace {

using namespace zov_desktop;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
namespace pc = platform::capture;
namespace pi = platform::input;
using rfb::server::RfbEvent;

void put16(Bytes& b, std::uint32_t v) { b.insert(b.end(), {std::uint8_t(v >> 8), std::uint8_t(v)}); }
void put32(Bytes& b, std::uint32_t v) {
  put16(b, v >> 16);
  put16(b, v & 0xffff);
}

// Pixel formats viewers ask for: bits per pixel, depth, big-endian, maxes
// and shifts.
struct Format {
  std::uint8_t bits, depth, big;
  std::uint16_t red_max, green_max, blue_max;
  std::uint8_t red_shift, green_shift, blue_shift;
};
constexpr Format kFormats[] = {
    {32, 24, 0, 255, 255, 255, 16, 8, 0},  // the server's own
    {32, 24, 1, 255, 255, 255, 0, 8, 16},
    {16, 16, 0, 31, 63, 31, 11, 5, 0},
    {8, 8, 0, 7, 7, 3, 0, 3, 6},
};
// Encoding lists viewers send (Tight's JPEG quality levels included).
const std::vector<std::int32_t> kEncodings[] = {
    {0}, {7, 0}, {7, -223, 0, -26}, {-223, 0}, {7, -223, -32}, {-223},
};
constexpr std::uint32_t kKeysyms[] = {0xffe1, 0xffe3, 0xffe9, 0xffe5, 0xff0d, 0xff1b, 0xff51, 'a',
                                      'A',    'z',    '1',    '@',    0xe9,   0xce0,  0x1000e9, 0xffff};

struct Viewer {
  Format format;
  rfb::Encodings encodings;
  bool tight_used() const {
    return encodings.tight && format.bits == 32 && format.depth == 24 && format.red_max == 255 &&
           format.green_max == 255 && format.blue_max == 255;
  }
};

// The greeting, the handshake's answers and ServerInit, then nothing but
// FramebufferUpdates.
void check_server_bytes(const Bytes& bytes, const Viewer& viewer) {
  fuzz::Reader r(bytes);
  if (bytes.empty()) return;  // never greeted
  const auto version = r.take(12);
  FUZZ_CHECK(std::equal(version.begin(), version.end(), "RFB 003.008\n"));
  if (r.done()) return;  // ended before the viewer spoke
  FUZZ_CHECK(r.u8() == 1 && r.u8() == 1);  // security None
  FUZZ_CHECK(r.u32() == 0);                 // security result
  std::uint32_t width = r.u16(), height = r.u16();
  r.take(16);
  r.take(r.u32());  // the desktop name
  fuzz::Inflater zlib;
  const std::size_t bytes_per_pixel = viewer.format.bits / 8;
  while (!r.done()) {
    FUZZ_CHECK(r.u8() == 0);
    r.u8();
    const std::uint32_t rects = r.u16();
    for (std::uint32_t i = 0; i < rects; ++i) {
      const std::uint32_t x = r.u16(), y = r.u16(), w = r.u16(), h = r.u16();
      const auto encoding = static_cast<std::int32_t>(r.u32());
      if (encoding == rfb::encoding_desktop_size) {
        FUZZ_CHECK(viewer.encodings.desktop_size && rects == 1 && x == 0 && y == 0 && w > 0 && h > 0);
        width = w, height = h;
        continue;
      }
      FUZZ_CHECK(w > 0 && h > 0 && x + w <= width && y + h <= height);
      if (!viewer.tight_used()) {
        FUZZ_CHECK(encoding == rfb::encoding_raw);
        r.take(std::size_t{w} * h * bytes_per_pixel);
        continue;
      }
      FUZZ_CHECK(encoding == rfb::encoding_tight);
      const std::uint32_t control = r.u8();
      const std::size_t tpixels = std::size_t{w} * h * 3;
      if (control == 0x80) {
        r.take(3);
      } else if (control == 0x90) {
        const auto jpeg = r.take(r.compact_len());
        FUZZ_CHECK(jpeg.size() >= 4 && jpeg[0] == 0xFF && jpeg[1] == 0xD8);
        FUZZ_CHECK(jpeg[jpeg.size() - 2] == 0xFF && jpeg[jpeg.size() - 1] == 0xD9);
      } else {
        FUZZ_CHECK(control == 0x00);
        if (tpixels < 12) {
          r.take(tpixels);
        } else {
          FUZZ_CHECK(zlib.run(r.take(r.compact_len()), tpixels).size() == tpixels);
        }
      }
    }
  }
}

// No key code and no button whose last event was a press.
void check_nothing_held(const std::vector<pi::Event>& posted) {
  std::map<std::uint16_t, bool> keys;
  std::map<std::int32_t, bool> buttons;
  for (const pi::Event& e : posted) {
    switch (e.type) {
      case pi::EventType::KeyDown: keys[e.key_code] = true; break;
      case pi::EventType::KeyUp: keys[e.key_code] = false; break;
      case pi::EventType::LeftMouseDown:
      case pi::EventType::RightMouseDown:
      case pi::EventType::OtherMouseDown: buttons[e.button] = true; break;
      case pi::EventType::LeftMouseUp:
      case pi::EventType::RightMouseUp:
      case pi::EventType::OtherMouseUp: buttons[e.button] = false; break;
      default: break;
    }
  }
  for (const auto& [code, down] : keys) FUZZ_CHECK(!down);
  for (const auto& [button, down] : buttons) FUZZ_CHECK(!down);
}

std::vector<pc::DisplayInfo> displays_of(fuzz::Input& in) {
  std::vector<pc::DisplayInfo> displays;
  const int count = 1 + in.u8() % 2;
  double x = 0;
  for (int i = 0; i < count; ++i) {
    const double w = 1 + in.u16() % 700, h = 1 + in.u16() % 500;
    displays.push_back({std::uint32_t(i), pc::Rect{x, double(in.u8() % 64), w, h}});
    x += w;
  }
  return displays;
}

protocol::Capture settings_of(fuzz::Input& in) {
  protocol::Capture c;
  c.max_fps = 1 + in.u8() % 30;
  c.max_long_side = 480 + in.u16() % 1441;
  c.jpeg_quality = 1 + in.u8() % 9;
  c.color = in.u8() & 1 ? protocol::Color::Gray : protocol::Color::Full;
  return c;
}

// A viewer message that never changes the pixel format or the encodings.
Bytes message_of(fuzz::Input& in) {
  Bytes b;
  switch (in.u8() % 5) {
    case 0:  // FramebufferUpdateRequest
      b = {3, std::uint8_t(in.u8() & 1)};
      for (int k = 0; k < 4; ++k) put16(b, in.u16());
      break;
    case 1:  // KeyEvent
      b = {4, std::uint8_t(in.u8() & 1), 0, 0};
      put32(b, kKeysyms[in.u8() % std::size(kKeysyms)]);
      break;
    case 2:  // PointerEvent
      b = {5, in.u8()};
      put16(b, in.u16());
      put16(b, in.u16());
      break;
    case 3: {  // ClientCutText
      b = {6, 0, 0, 0};
      const auto text = in.take(in.u8());
      put32(b, std::uint32_t(text.size()));
      b.insert(b.end(), text.begin(), text.end());
      break;
    }
    default: {  // whatever bytes come
      const auto raw = in.take(in.u8() % 24);
      b.assign(raw.begin(), raw.end());
      break;
    }
  }
  return b;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  timing::set_scale(0.001);  // the pause after a failed grab, the frame interval
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  auto framework = std::make_shared<pc::fake::FakeScreenCapture>();
  framework->displays = displays_of(in);
  auto events = std::make_shared<pi::fake::FakeEventServices>();
  Viewer viewer{kFormats[in.u8() % std::size(kFormats)], {}};
  const std::vector<std::int32_t>& encodings = kEncodings[in.u8() % std::size(kEncodings)];
  viewer.encodings = rfb::Encodings::from_list(encodings);

  stream::System system{[framework](std::uint32_t side) -> capture::Expected<std::unique_ptr<capture::Capturer>> {
                          auto opened = capture::macos::MacCapturer::open(
                              side, {framework, [] { return permissions::Missing{}; }});
                          if (!opened) return opened.error();
                          return std::unique_ptr<capture::Capturer>(std::move(opened).value());
                        },
                        [events] { return events; }};
  auto [out_tx, out] = runtime::bounded<link::Outgoing>(link::kOutgoingCapacity);
  auto [end_tx, ends] = runtime::unbounded<stream::StreamEnd>();
  auto [reply_tx, reply] = runtime::oneshot<stream::StartReply>();
  auto queue = stream::command_queue();  // named: clang-14 captures no structured binding
  stream::CommandSender& commands = queue.first;
  stream::CommandReceiver cmd_rx = std::move(queue.second);
  std::atomic<bool> done{false};
  std::thread thread([&, settings = settings_of(in), cmd_rx = std::move(cmd_rx), out_tx = std::move(out_tx),
                      end_tx = std::move(end_tx), reply_tx = std::move(reply_tx), system]() mutable {
    stream::run(settings, std::move(cmd_rx), std::move(out_tx), std::move(end_tx), std::move(reply_tx),
                std::move(system));
    done = true;
  });

  Bytes server_bytes;
  const auto drain = [&, &out = out] {
    while (auto item = out.try_receive()) {
      if (const auto* b = std::get_if<link::Outgoing::Binary>(&item->value)) {
        FUZZ_CHECK(!b->bytes.empty() && b->bytes.size() <= 65'536);
        server_bytes.insert(server_bytes.end(), b->bytes.begin(), b->bytes.end());
      } else if (const auto* t = std::get_if<link::Outgoing::Text>(&item->value)) {
        const auto state = json::parse(t->text);
        FUZZ_CHECK(state && (*state)["t"] == "capture.state");
      }
    }
  };
  // What the thread was sent, read as the thread reads it.
  rfb::server::RfbServer mirror;
  bool refused = false;
  const auto send_viewer = [&](Bytes bytes) {
    if (refused) return;
    rfb::server::RfbServer trial = mirror;
    auto fed = trial.feed(bytes, 1, 1);
    if (std::holds_alternative<rfb::server::RfbError>(fed)) {
      refused = true;
    } else {
      for (const auto& event : std::get<std::vector<RfbEvent>>(fed)) {
        // The viewer's choice stays what it made after the handshake.
        if (event.get_if<RfbEvent::SetPixelFormat>() || event.get_if<RfbEvent::SetEncodings>()) return;
      }
      // Bytes that leave a unit unfinished could make one later.
      if (trial.buffered() != 0) return;
      mirror = trial;
    }
    commands.send(stream::Command::data(std::move(bytes)));
  };

  std::optional<stream::StartReply> answer;
  for (auto until = std::chrono::steady_clock::now() + 10s; !answer && std::chrono::steady_clock::now() < until;) {
    answer = reply.try_receive();
    if (!answer) std::this_thread::sleep_for(50us);
  }
  FUZZ_CHECK(answer.has_value());
  if (answer->ok()) {
    commands.send(stream::Command::start());
    Bytes hello = {'R', 'F', 'B', ' ', '0', '0', '3', '.', '0', '0', '8', '\n', 1, 1};
    const Format& f = viewer.format;
    hello.insert(hello.end(), {0, 0, 0, 0, f.bits, f.depth, f.big, 1});
    put16(hello, f.red_max);
    put16(hello, f.green_max);
    put16(hello, f.blue_max);
    hello.insert(hello.end(), {f.red_shift, f.green_shift, f.blue_shift, 0, 0, 0});
    hello.insert(hello.end(), {2, 0});
    put16(hello, std::uint32_t(encodings.size()));
    for (std::int32_t e : encodings) put32(hello, std::uint32_t(e));
    hello.insert(hello.end(), {3, 0, 0, 0, 0, 0, 0xff, 0xff, 0xff, 0xff});
    FUZZ_CHECK(std::holds_alternative<std::vector<RfbEvent>>(mirror.feed(hello, 1, 1)));
    commands.send(stream::Command::data(std::move(hello)));

    while (!in.empty() && !done) {
      switch (in.u8() % 8) {
        case 0:
        case 1: send_viewer(message_of(in)); break;
        case 2: {  // a frame on one of the current displays
          std::vector<std::shared_ptr<pc::fake::FakeStreamState>> live;
          {
            std::lock_guard lock(framework->mutex);
            for (const auto& s : framework->streams) live.push_back(s);
          }
          std::erase_if(live, [](const auto& s) { return s->output_count() == 0; });  // released
          if (live.empty()) break;
          const auto& s = live[in.u8() % live.size()];
          const std::size_t w = s->configuration.width + in.u8() % 3, h = s->configuration.height;
          pc::fake::FakeSampleBuffer sample(pc::fake::FakePixelBuffer::filled(w, h, in.u32()));
          if (in.u8() & 1) sample.dirty = {{double(in.u8()), double(in.u8()), double(in.u8()), double(in.u8())}};
          s->deliver(sample);
          break;
        }
        case 3: {  // new displays, and a stream that stops because of them
          auto displays = displays_of(in);
          std::shared_ptr<pc::fake::FakeStreamState> last;
          {
            std::lock_guard lock(framework->mutex);
            framework->displays = std::move(displays);
            if (!framework->streams.empty()) last = framework->streams.back();
          }
          if (!last) break;
          std::lock_guard lock(last->mutex);
          for (auto& [type, output] : last->outputs) output->did_stop_with_error({"displays changed", "fuzz"});
          break;
        }
        case 4: {  // opening fails, or works again
          std::lock_guard lock(framework->mutex);
          if (framework->content_error) {
            framework->content_error.reset();
          } else {
            framework->content_error = pc::Error{"FakeError", "no content"};
          }
          break;
        }
        case 5: commands.send(stream::Command::capture(settings_of(in))); break;
        default: std::this_thread::sleep_for(std::chrono::microseconds(in.u8() * 50)); break;
      }
      drain();
    }
  }
  commands.send(stream::Command::stop());
  while (!done) {
    drain();
    std::this_thread::sleep_for(20us);
  }
  thread.join();
  drain();

  check_server_bytes(server_bytes, viewer);
  check_nothing_held(events->posted);
  const auto end = ends.try_receive();
  FUZZ_CHECK(!end || *end != stream::StreamEnd::LinkClosed);
  if (end == stream::StreamEnd::ProtocolFailed) FUZZ_CHECK(refused);
  if (refused) FUZZ_CHECK(end.has_value());
  return 0;
}
