#pragma once
// The online task with sessions: the local relay and HTTPS device API of
// the online fixture, a stand-in screen for the streaming thread, a file
// service rooted in a temporary folder and an in-memory pasteboard.

#include <condition_variable>
#include <fstream>

#include "capture/capturer.h"
#include "platform/clipboard/fake/fake_pasteboard.h"
#include "platform/input/fake/fake_event_services.h"
#include "protocol/messages.h"
#include "session/online/online_fixture.h"

namespace zov_desktop::session::online_test {

// What the stream threads of a test open; shared with those threads.
struct Screen {
  std::mutex mutex;
  std::condition_variable released;
  bool open_fails = false;
  bool hold = false;  // the open waits until the test lets it go
  std::chrono::milliseconds open_delay{0};
  int opened = 0;
  int closed = 0;  // capturers destroyed: their stream thread has ended

  int closed_count() {
    std::lock_guard lock(mutex);
    return closed;
  }
  void release() {
    std::lock_guard lock(mutex);
    hold = false;
    released.notify_all();
  }
};

class ScreenCapturer : public capture::Capturer {
 public:
  ScreenCapturer(std::shared_ptr<Screen> screen, capture::Layout layout)
      : screen_(std::move(screen)), layout_(std::move(layout)) {}
  ~ScreenCapturer() override {
    std::lock_guard lock(screen_->mutex);
    ++screen_->closed;
  }
  const capture::Layout& layout() const override { return layout_; }
  capture::Expected<frame::Frame> grab() override {
    auto f = frame::Frame::blank(layout_.picture_width(), layout_.picture_height());
    for (std::size_t i = 3; i < f.pixels.size(); i += 4) f.pixels[i] = 255;
    return f;
  }

 private:
  std::shared_ptr<Screen> screen_;
  capture::Layout layout_;
};

inline constexpr char kUid[] = "0A1B2C3D-4E5F-6789-ABCD-EF0123456789";

inline std::string confirm_answer(bool clipboard = true, bool files = true, unsigned file_max_mb = 10) {
  return std::string(R"({"error":false,"data":{"admin_name":"Alex","limits":{"idle_timeout_sec":0,"max_session_sec":0},)") +
         R"("permissions":{"clipboard":)" + (clipboard ? "true" : "false") + R"(,"file_manage":true,"file_max_mb":)" +
         std::to_string(file_max_mb) + "," +
         R"("file_transfer":)" + (files ? "true" : "false") + "}}}";
}

class SessionFixture : public OnlineFixture {
 protected:
  SessionFixture() : OnlineFixture(0.1) {
    api::ClientOptions options;
    options.total_timeout = std::chrono::seconds(60);  // longer than the start's deadline
    manager_.emplace(api::Api(server_.origin() + "/api", options), dir_, sink_, session_system());
    std::filesystem::create_directories(dir_ / "root");
    platform::clipboard::set_general(board_);
  }
  ~SessionFixture() override {
    screen_->release();
    if (control_) {
      control_.reset();
      wait_idle();
    }
    platform::clipboard::set_general(nullptr);
  }

  System session_system() {
    System s = system();
    s.start_stream = [this](const protocol::Capture& settings, link::OutgoingSender out,
                            runtime::Sender<stream::StreamEnd> ends) {
      {
        std::lock_guard lock(mutex_);
        ends_ = ends;
      }
      auto screen = screen_;
      stream::System sys;
      sys.open_capturer = [screen](std::uint32_t max_long_side)
          -> capture::Expected<std::unique_ptr<capture::Capturer>> {
        std::unique_lock lock(screen->mutex);
        ++screen->opened;
        screen->released.wait(lock, [&] { return !screen->hold; });
        const auto delay = screen->open_delay;
        lock.unlock();
        std::this_thread::sleep_for(delay);
        if (screen->open_fails) return capture::CaptureError(capture::CaptureError::NotPermitted);
        auto layout = capture::Layout::create({{0, 0, 960, 600}}, max_long_side);
        return std::unique_ptr<capture::Capturer>(std::make_unique<ScreenCapturer>(screen, *layout));
      };
      sys.open_events = [] { return std::make_shared<platform::input::fake::FakeEventServices>(); };
      return stream::Stream::start(settings, std::move(out), std::move(ends), std::move(sys));
    };
    s.open_files = [this](const protocol::Permissions& p, bool acks,
                          files::ResultSender results) -> std::optional<files::Files> {
      std::lock_guard lock(mutex_);
      acks_.push_back(acks);
      if (no_home_) return std::nullopt;
      return files::Files(fileops::Root::folder((dir_ / "root").string()), (dir_ / "uploads").string(), p, acks,
                          std::move(results));
    };
    return s;
  }

  // Starts the online task and waits for it to be online; its relay side.
  zov_desktop::test::relay::Peer go_online() {
    const auto index = relay_.connections();
    start();
    auto p = peer(index);
    hello(index);
    wait_status(Status::Online{"Noa"});
    return p;
  }

  bool wait_status(const Status& wanted) {
    for (int i = 0; i < 4000; ++i) {
      if (manager_->status() == wanted) return true;
      std::this_thread::sleep_for(5ms);
    }
    ADD_FAILURE() << "status not reached";
    return false;
  }

  static std::vector<json::Value> of_kind(const std::vector<zov_desktop::test::relay::Frame>& frames,
                                          std::string_view t) {
    std::vector<json::Value> out;
    for (const auto& f : frames) {
      if (f.kind != zov_desktop::test::relay::Frame::Kind::Text) continue;
      auto v = json::parse(f.payload).value_or(json::Value());
      if (v.is_object() && v.value("t", "") == t) out.push_back(std::move(v));
    }
    return out;
  }

  // The texts of kind `t` received so far.
  static std::vector<json::Value> of_kind(const zov_desktop::test::relay::Peer& p, std::string_view t) {
    return of_kind(p.received(), t);
  }

  // Waits for the `n`-th (from 1) text of kind `t`.
  static json::Value wait_kind(const zov_desktop::test::relay::Peer& p, std::string_view t, std::size_t n = 1) {
    p.wait_until([&](const auto& frames) { return of_kind(frames, t).size() >= n; }, 30s);
    auto all = of_kind(p, t);
    if (all.size() < n) {
      ADD_FAILURE() << "no " << t << " #" << n;
      return json::Value();
    }
    return all[n - 1];
  }

  static std::string start_message(std::string_view uid, json::Value extra = json::Value::object()) {
    extra["t"] = "session.start";
    extra["session_uid"] = uid;
    return json::write(extra);
  }

  // go_online, then a session accepted with the given confirmation.
  zov_desktop::test::relay::Peer in_session(std::string answer = confirm_answer()) {
    server_.push_reply(zov_desktop::test::https::Reply::with(200, std::move(answer)));
    auto p = go_online();
    p.send_text(start_message(kUid));
    wait_kind(p, "session.accept");
    wait_status(Status::InSession{"Alex"});
    return p;
  }

  void send_stream_end(stream::StreamEnd kind) {
    std::lock_guard lock(mutex_);
    ends_.try_send(kind);
  }

  std::mutex mutex_;
  runtime::Sender<stream::StreamEnd> ends_;
  std::vector<bool> acks_;
  bool no_home_ = false;
  std::shared_ptr<Screen> screen_ = std::make_shared<Screen>();
  std::shared_ptr<platform::clipboard::fake::FakePasteboard> board_ =
      std::make_shared<platform::clipboard::fake::FakePasteboard>();
};

}  // namespace zov_desktop::session::online_test
