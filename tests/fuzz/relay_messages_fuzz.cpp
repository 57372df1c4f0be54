// Text messages from the relay, one per line, through the link's intake and
// the online task's relay-message handler, with the stream and the file
// service on their test seams and no live link: a stand-in screen, a file
// service over a temporary tree, an in-memory pasteboard and a device API
// on loopback whose confirmation answer the first byte picks. That byte
// also tells whether a session is running when the messages begin.
// Nothing faults, only a "session.end" naming the
// session ends the loop, and everything the handler sends has the shape of
// a control message.

#include <cctype>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "api/api.h"
#include "capture/capturer.h"
#include "clipboard/last_seen.h"
#include "files/files.h"
#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "fuzz/support/replies.h"
#include "fuzz/support/temp_dir.h"
#include "fuzz/support/tree.h"
#include "link/intake.h"
#include "link/link.h"
#include "log/log.h"
#include "platform/clipboard/fake/fake_pasteboard.h"
#include "platform/clipboard/pasteboard.h"
#include "platform/input/fake/fake_event_services.h"
#include "runtime/runtime.h"
#include "session/online.h"
#include "support/https/server.h"
#include "support/tls/pki.h"

namespace {

namespace fuzz = zov_desktop::fuzz;
namespace json = zov_desktop::json;
namespace link = zov_desktop::link;
namespace session = zov_desktop::session;
using namespace zov_desktop;

constexpr char kUid[] = "0a1b2c3d-4e5f-6789-abcd-ef0123456789";

// Hands out a blank frame of the layout's picture size on each grab, so a stream can run without a
// real display.
class Screen : public capture::Capturer {
 public:
  explicit Screen(capture::Layout layout) : layout_(std::move(layout)) {}
  const capture::Layout& layout() const override { return layout_; }
  capture::Expected<frame::Frame> grab() override {
    return frame::Frame::blank(layout_.picture_width(), layout_.picture_height());
  }

 private:
  capture::Layout layout_;
};

class NoSink : public session::StatusSink {
 public:
  void status(const session::Status&) override {}
};

// Replaces the two parts of the stream that touch the machine: the capturer becomes a single 960
// by 600 display, scaled by the layout to the long side asked for, and input events go to a fake.
stream::System screen_system() {
  stream::System s;
  s.open_capturer = [](std::uint32_t max_long_side) -> capture::Expected<std::unique_ptr<capture::Capturer>> {
    return std::unique_ptr<capture::Capturer>(
        std::make_unique<Screen>(*capture::Layout::create({{0, 0, 960, 600}}, max_long_side)));
  };
  s.open_events = [] { return std::make_shared<platform::input::fake::FakeEventServices>(); };
  return s;
}

protocol::Permissions all_allowed() {
  protocol::Permissions p;
  p.file_max_mb = 1;
  p.clipboard = true;
  p.file_transfer = true;
  p.file_manage = true;
  return p;
}

// What the device API answers a confirmation with.
const std::string kConfirmations[] = {
    R"({"error":false,"data":{"admin_name":"Alex","limits":{"idle_timeout_sec":0,"max_session_sec":0},)"
    R"("permissions":{"clipboard":true,"file_manage":true,"file_max_mb":1,"file_transfer":true}}})",
    R"({"error":false,"data":{"admin_name":" \u0007","limits":{"idle_timeout_sec":0,"max_session_sec":0},)"
    R"("permissions":{"clipboard":false,"file_max_mb":512,"file_transfer":false}}})",
    R"({"error":true,"code":"SESSION_UNKNOWN"})",
    R"({"error":false,"data":{"admin_name":"Alex"}})",
};

// Member order matters: trust is built from device_api's CA, so the server has to be declared
// first. The manager is optional because it can be built only in the constructor body, once
// logging, the tree and the pasteboard are in place.
struct Setup {
  fuzz::TempDir dir;
  test::https::Server device_api;
  test::tls::TrustCa trust{device_api.ca()};
  runtime::Runtime runtime;
  std::optional<session::Manager> manager;

  Setup() {
    log::set_filter("off");
    fuzz::build_tree(dir.path());
    platform::clipboard::set_general(std::make_shared<platform::clipboard::fake::FakePasteboard>());
    session::System system;
    system.check_permissions = [] { return permissions::Missing{}; };
    system.request_missing = [](const permissions::Missing&) {};
    system.model = [] { return std::string("macOS 14.5 (Mac)"); };
    system.device_name = [] { return std::optional<std::string>("Mac"); };
    // A fixed clock keeps the time the handler sees the same on every run of an input.
    system.now = [] { return std::uint64_t{1'700'000'000}; };
    system.start_stream = [](const protocol::Capture& settings, link::OutgoingSender out,
                             runtime::Sender<stream::StreamEnd> ends) {
      return stream::Stream::start(settings, std::move(out), std::move(ends), screen_system());
    };
    // The lambda keeps a pointer to this Setup, so the object must not move while the manager
    // lives. The entry point holds it through a pointer for that reason too.
    system.open_files = [this](const protocol::Permissions& p, bool acks, files::ResultSender results) {
      return std::optional<files::Files>(files(p, acks, std::move(results)));
    };
    manager.emplace(api::Api(device_api.origin() + "/api", {}), dir.path() / "data", std::make_shared<NoSink>(),
                    std::move(system));
  }

  files::Files files(const protocol::Permissions& p, bool acks, files::ResultSender results) const {
    return files::Files(fileops::Root::folder((dir.path() / "root").string()), (dir.path() / "root" / "up").string(),
                        p, acks, std::move(results));
  }
};

// A running session as a successful start leaves it, without its
// confirmation.
session::ActiveSession running(Setup& setup, session::Online& online) {
  // The stream gets the senders that belong to this Online, so its output reaches the queue that
  // drain reads and its end is reported to the same object that handles the messages.
  auto started = stream::Stream::start(protocol::Capture{}, online.link.outgoing, online.stream_ends_tx,
                                       screen_system());
  FUZZ_CHECK(started.ok());
  return session::ActiveSession(std::move(started.value().stream), kUid,
                                setup.files(all_allowed(), true, online.file_results_tx), all_allowed(),
                                session::SessionClipboard(clipboard::make_last_seen(std::nullopt), runtime::Task()));
}

// Works out the expected verdict independently of the intake and compares. The order of the tests
// is part of the rule: size comes first, so an oversized text is Oversized even when it is also
// broken JSON.
void check_intake(std::string_view text, const std::variant<json::Value, link::TextRefusal>& taken) {
  // The limit itself is allowed: a text of exactly kTextLimit bytes goes on to the JSON checks,
  // and one byte more is refused.
  if (text.size() > link::kTextLimit) {
    FUZZ_CHECK(std::get_if<link::TextRefusal>(&taken) && std::get<link::TextRefusal>(taken) == link::TextRefusal::Oversized);
    return;
  }
  const auto parsed = json::parse(text);
  // A control message is an object with a text member "t". Valid JSON such as [1] therefore still
  // counts as Invalid.
  const bool control = parsed && parsed->is_object() && json::text_member(*parsed, "t").has_value();
  if (!control) {
    FUZZ_CHECK(std::get_if<link::TextRefusal>(&taken) && std::get<link::TextRefusal>(taken) == link::TextRefusal::Invalid);
    return;
  }
  FUZZ_CHECK(text.find('\0') == std::string_view::npos);
  FUZZ_CHECK(std::get_if<json::Value>(&taken) && std::get<json::Value>(taken) == *parsed);
}

// Used to compare session ids without regard to case. The cast to unsigned char is needed because
// std::tolower is undefined for negative values other than EOF, which bytes above 127 would give
// where char is signed.
std::string lower(std::string_view text) {
  std::string out(text);
  for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// Empties the queue without waiting. Text items must parse and pass check_sent; other kinds are
// taken off the queue and dropped.
void drain(link::OutgoingReceiver& sent) {
  while (auto item = sent.try_receive()) {
    if (auto* text = std::get_if<link::Outgoing::Text>(&item->value)) {
      const auto message = json::parse(text->text);
      FUZZ_CHECK(message.has_value());
      fuzz::check_sent(*message);
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Setup* setup = new Setup();  // lives as long as the process, threads and all
  fuzz::Input in(data, size);
  const std::uint8_t mode = in.u8();
  const bool in_session = mode & 1;
  // Bit 0 of the mode chooses the session and the next bits choose the answer. A mode of 5 gives a
  // running session and (5 >> 1) % 4 = 2, the SESSION_UNKNOWN reply.
  setup->device_api.set_default_reply(test::https::Reply::with(200, kConfirmations[(mode >> 1) % 4]));

  // The receiving half stays here, where drain reads it, while the sending half goes into the
  // detached link. The incoming queue is split the other way round.
  auto out = runtime::bounded<link::Outgoing>(1024);
  auto incoming = runtime::bounded<link::Incoming>(link::kIncomingCapacity);
  session::Online online(*setup->manager, "desktop-token",
                         link::Link::detached(std::move(out.first), std::move(incoming.second)),
                         json::Value{{"t", "welcome"}, {"v", 2}});
  if (in_session) online.session.emplace(running(*setup, online));

  bool ended = false;
  fuzz::each_line(fuzz::as_text(in.rest()), [&](std::string_view line) {
    if (ended) return;
    auto taken = link::take_text(line);
    check_intake(line, taken);
    auto* message = std::get_if<json::Value>(&taken);
    if (!message) return;
    // Must be worked out before handle runs: the message is moved into that call, and the call may
    // clear online.session. With no session the first test fails, so the uid is not read.
    const bool names_session = online.session && (*message)["t"] == "session.end" &&
                               lower(json::text_member(*message, "session_uid").value_or("")) == lower(online.session->session_uid);
    auto exit = setup->runtime.block_on(online.handle(std::move(*message)));
    // Draining after each message ties a malformed reply to the line that caused it and keeps the
    // bounded queue from filling up over a long input.
    drain(out.second);
    // An exit is accepted only as Ended, for a message that named the running session, and with
    // the session already taken out of online.
    if (exit) {
      FUZZ_CHECK(std::holds_alternative<session::Exit::Ended>(exit->value));
      FUZZ_CHECK(names_session);
      FUZZ_CHECK(!online.session);
      ended = true;  // the online task ends here
    }
  });
  // Input that ran out in mid-session still leaves a stream and a file service behind. The
  // exchange empties online.session before teardown gets the value, and the last drain checks
  // whatever was sent on the way down.
  if (online.session) session::teardown(std::exchange(online.session, std::nullopt).value());
  drain(out.second);
  return 0;
}
