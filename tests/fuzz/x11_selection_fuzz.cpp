// The X11 pasteboard (reader and server of the CLIPBOARD selection) against
// a second X client that the input scripts, on a private Xvfb started once
// per process: the client takes and drops the selection, answers the
// pasteboard's requests with any type, format and size, in one piece or in
// INCR pieces, late or never, writes into the pasteboard's own property,
// sends it notices of its own, vanishes, and asks the pasteboard for its
// text with any target, taking the pieces or stalling.
//
// The first byte picks the timing scale (1: the slower one). Properties:
// every read ends within its deadline (scaled) and gives none or a text
// that the client offered whole (in one piece, or as the pieces of one
// transfer), of at most 16 MiB of the owner's bytes; what the pasteboard
// serves is its text as written (UTF8_STRING, TEXT), as Latin-1 (STRING)
// or its targets, in one piece or in pieces; and after any script
// the pasteboard still reads a well-behaved owner's text and serves its own.

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <xcb/xcb.h>

#include "fuzz/support/check.h"
#include "fuzz/support/input.h"
#include "platform/clipboard/x11/latin1.h"
#include "platform/clipboard/x11/selection.h"
#include "platform/clipboard/x11/x11_pasteboard.h"
#include "support/x_server.h"
#include "timing/timing.h"

namespace {

namespace fuzz = zov_desktop::fuzz;
namespace x11 = zov_desktop::platform::clipboard::x11;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr std::size_t kLimit = x11::Selection::read_limit;
// What a loaded machine may add to a deadline.
constexpr auto kSlack = 3s;
// How long the client waits for an event the pasteboard owes it.
constexpr auto kOwed = 5s;

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
  auto* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
                                  nullptr);
  const xcb_atom_t atom = r != nullptr ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
  std::free(r);
  return atom;
}

// The server, and a connection held for the process's whole life: the
// server goes with the last connection, however the process ends.
struct Desk {
  zov_desktop::test::XServer server{[] {
    zov_desktop::test::XServer::Options o;
    o.width = 64;
    o.height = 64;
    o.extra_args = {"-terminate"};
    return o;
  }()};
  xcb_connection_t* anchor = xcb_connect(server.display().c_str(), nullptr);
};

Desk& desk() {
  static Desk d;
  return d;
}

// A text of `n` bytes, the same for the same `n` and `seed`.
std::string filler(std::size_t n, std::uint8_t seed) {
  std::string block(26 * 2048, '\0');
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>('a' + (i + seed) % 26);
  std::string s;
  s.reserve(n + block.size());
  while (s.size() < n) s += block;
  s.resize(n);
  return s;
}

// The scripted second client.
class Peer {
 public:
  explicit Peer(const std::string& display) : c_(xcb_connect(display.c_str(), nullptr)) {
    FUZZ_CHECK(xcb_connection_has_error(c_) == 0);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    clipboard = intern(c_, "CLIPBOARD");
    utf8 = intern(c_, "UTF8_STRING");
    targets = intern(c_, "TARGETS");
    text = intern(c_, "TEXT");
    incr = intern(c_, "INCR");
    multiple = intern(c_, "MULTIPLE");
    board_property = intern(c_, "ZOV_CLIPBOARD");
    png = intern(c_, "image/png");
    mine = intern(c_, "PEER_PROPERTY");
    new_window();
  }
  ~Peer() { xcb_disconnect(c_); }
  Peer(const Peer&) = delete;
  Peer& operator=(const Peer&) = delete;

  xcb_connection_t* c() const { return c_; }
  xcb_window_t window() const { return window_; }

  void new_window() {
    window_ = xcb_generate_id(c_);
    const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
    xcb_create_window(c_, XCB_COPY_FROM_PARENT, window_, root_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask);
    xcb_flush(c_);
  }
  void destroy_window() {
    xcb_destroy_window(c_, window_);
    new_window();
  }

  void set_owner(xcb_window_t owner) {
    xcb_set_selection_owner(c_, owner, clipboard, XCB_CURRENT_TIME);
    sync();
  }
  xcb_window_t owner() {
    auto* r = xcb_get_selection_owner_reply(c_, xcb_get_selection_owner(c_, clipboard), nullptr);
    const xcb_window_t w = r != nullptr ? r->owner : xcb_window_t{XCB_WINDOW_NONE};
    std::free(r);
    return w;
  }

  // Sets a property in requests of at most 8 MiB (a server takes 16 MiB
  // requests at the most), under a grab, so that nobody sees a part of it.
  void put(xcb_window_t w, xcb_atom_t property, xcb_atom_t type, std::uint8_t format, const std::string& data) {
    const std::size_t unit = format / 8;
    const std::size_t step = (8u << 20) / unit * unit;
    const bool pieces = data.size() > step;
    if (pieces) xcb_grab_server(c_);
    std::size_t at = 0;
    do {
      const std::size_t n = std::min(step, data.size() - at);
      xcb_change_property(c_, at == 0 ? XCB_PROP_MODE_REPLACE : XCB_PROP_MODE_APPEND, w, property, type, format,
                          static_cast<std::uint32_t>(n / unit), data.data() + at);
      at += n;
    } while (at < data.size());
    if (pieces) xcb_ungrab_server(c_);
    xcb_flush(c_);
  }

  void notify(xcb_window_t requestor, xcb_atom_t selection, xcb_atom_t target, xcb_atom_t property,
              xcb_timestamp_t time) {
    xcb_selection_notify_event_t ev{};
    ev.response_type = XCB_SELECTION_NOTIFY;
    ev.time = time;
    ev.requestor = requestor;
    ev.selection = selection;
    ev.target = target;
    ev.property = property;
    char buffer[32] = {};
    std::memcpy(buffer, &ev, sizeof ev);
    xcb_send_event(c_, 0, requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
    xcb_flush(c_);
  }

  // The first event that `match` takes, waiting at most `limit`; events it
  // does not take stay for later.
  template <class Match>
  std::optional<std::vector<std::uint8_t>> wait(Match match, Clock::duration limit) {
    const auto end = Clock::now() + limit;
    for (;;) {
      for (auto it = queue_.begin(); it != queue_.end(); ++it) {
        if (match(*it)) {
          auto ev = std::move(*it);
          queue_.erase(it);
          return ev;
        }
      }
      if (!pull(end)) return std::nullopt;
    }
  }

  struct Property {
    xcb_atom_t type = XCB_ATOM_NONE;
    std::uint8_t format = 0;
    std::string data;
  };
  std::optional<Property> take(xcb_window_t w, xcb_atom_t property) {
    auto* r = xcb_get_property_reply(c_, xcb_get_property(c_, 1, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1 << 23),
                                     nullptr);
    if (r == nullptr) return std::nullopt;
    std::optional<Property> p;
    if (r->type != XCB_ATOM_NONE) {
      p = Property{r->type, r->format,
                   std::string(static_cast<const char*>(xcb_get_property_value(r)),
                               static_cast<std::size_t>(xcb_get_property_value_length(r)))};
    }
    std::free(r);
    return p;
  }

  void sync() { std::free(xcb_get_input_focus_reply(c_, xcb_get_input_focus(c_), nullptr)); }

  // Forgets the events that `match` takes of those that have come so far.
  template <class Match>
  void drop(Match match) {
    sync();
    pull(Clock::now());
    std::erase_if(queue_, match);
  }

  xcb_atom_t clipboard, utf8, targets, text, incr, multiple, board_property, mine, png;

 private:
  // Reads what has arrived, waiting until `end` for something; false when
  // nothing came.
  bool pull(Clock::time_point end) {
    for (;;) {
      bool any = false;
      while (xcb_generic_event_t* ev = xcb_poll_for_event(c_)) {
        queue_.emplace_back(reinterpret_cast<std::uint8_t*>(ev), reinterpret_cast<std::uint8_t*>(ev) + 32);
        std::free(ev);
        any = true;
      }
      if (any) return true;
      FUZZ_CHECK(xcb_connection_has_error(c_) == 0);
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
      if (left <= 0) return false;
      pollfd pfd{xcb_get_file_descriptor(c_), POLLIN, 0};
      poll(&pfd, 1, static_cast<int>(std::min<long>(left, 20)));
    }
  }

  xcb_connection_t* c_;
  xcb_window_t root_ = 0;
  xcb_window_t window_ = 0;
  std::deque<std::vector<std::uint8_t>> queue_;
};

std::uint8_t type_of(const std::vector<std::uint8_t>& ev) { return ev[0] & 0x7f; }
template <class T>
T as(const std::vector<std::uint8_t>& ev) {
  T t;
  std::memcpy(&t, ev.data(), sizeof t);
  return t;
}

// One read of the pasteboard on a thread of its own.
struct Read {
  Clock::time_point asked = Clock::now();
  std::future<std::optional<std::string>> result;
};

struct Script {
  Script(Peer& p, x11::X11Pasteboard& b, fuzz::Input& i) : peer(p), board(b), in(i) {}

  Peer& peer;
  x11::X11Pasteboard& board;
  fuzz::Input& in;

  // What the pasteboard may read back: every text the client offered whole,
  // with the size of the owner's bytes; and every text the pasteboard owned.
  std::map<std::string, std::size_t> offered;
  std::vector<Read> reads;
  std::optional<std::string> board_text;  // while the pasteboard owns the selection
  xcb_window_t board_window = XCB_WINDOW_NONE;
  // Set once the client has done what leaves no telling which bytes a read
  // took (pieces that may overwrite each other, writes into the
  // pasteboard's property): reads are then held to the bound alone.
  bool loose = false;

  // The transfer in pieces that the client gives the pasteboard.
  struct Incr {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::string sent;
    bool clean = true;  // every piece put after the last was taken, all of one type
  };
  std::optional<Incr> incr;
  // Texts past 1 MiB, made or asked for: each costs up to seconds under the
  // sanitizers, so an input has a few.
  int long_texts_left = 4;

  void offer(xcb_atom_t type, const std::string& raw) {
    const std::string text = type == XCB_ATOM_STRING ? x11::latin1_to_utf8(raw) : raw;
    auto [it, fresh] = offered.emplace(text, raw.size());
    if (!fresh) it->second = std::min(it->second, raw.size());
  }

  std::string data() {
    const std::uint8_t how = in.u8();
    if (how < 0xf0) return std::string(fuzz::as_text(in.take(how % 64)));
    // Large: up to past the 16 MiB bound.
    static constexpr std::size_t sizes[] = {64 * 1024, 64 * 1024 + 1, 1 << 20, kLimit - 1, kLimit, kLimit + 1,
                                            kLimit + 4096, 3 << 20, 200 * 1024, 20 << 20};
    std::size_t n = sizes[how % std::size(sizes)];
    if (n > (1u << 20) && long_texts_left-- <= 0) n = 64 * 1024 + 1;
    return filler(n, in.u8());
  }
  xcb_atom_t type(xcb_atom_t asked) {
    const xcb_atom_t types[] = {asked, peer.utf8, XCB_ATOM_STRING, peer.text, peer.incr, XCB_ATOM_ATOM,
                                XCB_ATOM_INTEGER, 0x7fff};
    return types[in.u8() % std::size(types)];
  }
  std::uint8_t format() {
    static constexpr std::uint8_t formats[] = {8, 8, 8, 16, 32};
    return formats[in.u8() % std::size(formats)];
  }
  // Data whose length fits the format.
  static std::string fit(std::string d, std::uint8_t format) {
    d.resize(d.size() / (format / 8) * (format / 8));
    return d;
  }

  // How long the client waits for the pasteboard's next step.
  static Clock::duration patience() { return x11::Selection::read_time_limit() / 2; }

  void start_read() {
    if (reads.size() >= 3) return;
    Read r;
    r.result = std::async(std::launch::async, [this] { return board.read_string(); });
    reads.push_back(std::move(r));
  }

  // The owner's side: the next request from the pasteboard, answered as the
  // script says.
  void answer() {
    // A request comes only while a read runs.
    const bool reading = std::any_of(reads.begin(), reads.end(), [](const Read& r) {
      return r.result.wait_for(0s) != std::future_status::ready;
    });
    auto ev = peer.wait([](const auto& e) { return type_of(e) == XCB_SELECTION_REQUEST; },
                        reading ? patience() : Clock::duration(0));
    if (!ev) return;
    const auto req = as<xcb_selection_request_event_t>(*ev);
    board_window = req.requestor;
    const std::uint8_t how = in.u8();
    const std::uint8_t skew = in.u8();
    // Sometimes the notice names the wrong target or selection.
    const xcb_atom_t target = skew % 16 == 1 ? peer.targets : req.target;
    const xcb_atom_t selection = skew % 16 == 2 ? xcb_atom_t{XCB_ATOM_PRIMARY} : req.selection;
    switch (how % 6) {
      case 0: peer.notify(req.requestor, selection, target, XCB_ATOM_NONE, req.time); break;
      case 1: {  // the text in one piece
        const xcb_atom_t t = type(req.target);
        const std::uint8_t f = format();
        const std::string d = fit(data(), f);
        peer.put(req.requestor, req.property, t, f, d);
        if (f == 8) offer(t, d);
        if (t == peer.incr) loose = true;  // pieces that no transfer of the script follows
        peer.notify(req.requestor, selection, target, req.property, req.time);
        break;
      }
      case 2: {  // in pieces
        // Deletes of the property so far (the pasteboard took the end of an
        // earlier transfer, or cleared it for this read) say nothing of this
        // transfer's pieces.
        peer.drop([&](const auto& e) {
          if (type_of(e) != XCB_PROPERTY_NOTIFY) return false;
          const auto p = as<xcb_property_notify_event_t>(e);
          return p.window == req.requestor && p.atom == req.property;
        });
        const std::uint32_t size = in.u32();
        const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
        xcb_change_window_attributes(peer.c(), req.requestor, XCB_CW_EVENT_MASK, mask);
        xcb_change_property(peer.c(), XCB_PROP_MODE_REPLACE, req.requestor, req.property, peer.incr, 32, 1, &size);
        incr = Incr{req.requestor, req.property, type(req.target), {}};
        peer.notify(req.requestor, selection, target, req.property, req.time);
        break;
      }
      case 3: break;  // never answers
      case 4: peer.notify(req.requestor, selection, target, req.property, req.time); break;  // nothing put
      case 5:  // put elsewhere
        peer.put(req.requestor, peer.mine, type(req.target), 8, data());
        peer.notify(req.requestor, selection, target, peer.mine, req.time);
        break;
    }
  }

  // The next piece of the transfer, after the pasteboard took the last one
  // (or without waiting for that).
  void piece() {
    if (!incr) return;
    const std::uint8_t how = in.u8();
    bool taken = false;
    if (how % 4 != 0) {
      taken = peer.wait(
          [&](const auto& e) {
            if (type_of(e) != XCB_PROPERTY_NOTIFY) return false;
            const auto p = as<xcb_property_notify_event_t>(e);
            return p.window == incr->requestor && p.atom == incr->property && p.state == XCB_PROPERTY_DELETE;
          },
          patience())
                  .has_value();
    }
    const std::string d = how % 8 >= 6 ? std::string() : data();
    const bool last = d.empty();  // an empty piece ends the transfer
    const bool other_type = how >= 0xe0;
    const xcb_atom_t t = other_type ? type(incr->type) : incr->type;
    peer.put(incr->requestor, incr->property, t, 8, d);
    // Every piece could be taken as a whole answer by a read that missed
    // the transfer's start.
    offer(t, d);
    incr->sent += d;
    if (!taken || t != incr->type) {
      incr->clean = false;
      loose = true;
    }
    if (last) {
      if (incr->clean) offer(incr->type, incr->sent);
      incr.reset();
    }
  }

  // The requestor's side: asks for the pasteboard's text and checks it.
  void request() {
    if (!board_text) return;
    if (board_text->size() > (1u << 20) && long_texts_left-- <= 0) return;
    static const xcb_atom_t none = XCB_ATOM_NONE;
    const xcb_atom_t targets[] = {peer.utf8, XCB_ATOM_STRING, peer.text, peer.targets, peer.multiple, peer.png};
    const xcb_atom_t target = targets[in.u8() % std::size(targets)];
    const std::uint8_t how = in.u8();
    // An obsolete client names no property: the target names it.
    const xcb_atom_t asked = how % 8 == 0 ? none : peer.mine;
    const xcb_atom_t property = asked == none ? target : asked;
    const bool stall = how % 8 == 1;
    xcb_delete_property(peer.c(), peer.window(), property);
    xcb_convert_selection(peer.c(), peer.window(), peer.clipboard, target, asked, XCB_CURRENT_TIME);
    xcb_flush(peer.c());
    auto ev = peer.wait(
        [&](const auto& e) {
          return type_of(e) == XCB_SELECTION_NOTIFY && as<xcb_selection_notify_event_t>(e).target == target &&
                 as<xcb_selection_notify_event_t>(e).requestor == peer.window();
        },
        kOwed);
    FUZZ_CHECK(ev.has_value());  // the owner answers every request
    const auto notify = as<xcb_selection_notify_event_t>(*ev);
    const bool known = target == peer.utf8 || target == XCB_ATOM_STRING || target == peer.text ||
                       target == peer.targets;
    FUZZ_CHECK((notify.property != XCB_ATOM_NONE) == known);
    if (!known) return;
    FUZZ_CHECK(notify.property == property);
    auto got = peer.take(peer.window(), property);
    FUZZ_CHECK(got.has_value());
    std::string whole = got->data;
    if (got->type == peer.incr) {
      whole.clear();
      for (;;) {
        if (stall) return;  // the pasteboard drops the transfer after its deadline
        auto next = peer.wait(
            [&](const auto& e) {
              if (type_of(e) != XCB_PROPERTY_NOTIFY) return false;
              const auto p = as<xcb_property_notify_event_t>(e);
              return p.window == peer.window() && p.atom == property && p.state == XCB_PROPERTY_NEW_VALUE;
            },
            kOwed);
        FUZZ_CHECK(next.has_value());  // the next piece comes
        const auto part = peer.take(peer.window(), property);
        if (!part) continue;  // a notice of a piece already taken
        FUZZ_CHECK(part->format == 8);
        if (part->data.empty()) break;
        whole += part->data;
        FUZZ_CHECK(whole.size() <= board_text->size() * 2);
      }
    }
    if (target == peer.targets) {
      FUZZ_CHECK(got->type == XCB_ATOM_ATOM && got->format == 32);
      return;
    }
    FUZZ_CHECK(whole == (target == XCB_ATOM_STRING ? x11::utf8_to_latin1(*board_text) : *board_text));
  }

  // Tampering: the pasteboard's own property, or a notice the client makes up.
  void spoof() {
    if (board_window == XCB_WINDOW_NONE) return;
    loose = true;
    const std::uint8_t how = in.u8();
    if (how % 3 == 0) {
      const xcb_atom_t t = type(peer.utf8);
      const std::string d = data();
      peer.put(board_window, peer.board_property, t, 8, d);
      offer(t, d);
    } else if (how % 3 == 1) {
      peer.notify(board_window, peer.clipboard, how >= 0x80 ? peer.utf8 : xcb_atom_t{XCB_ATOM_STRING},
                  how % 2 == 0 ? peer.board_property : xcb_atom_t{XCB_ATOM_NONE}, XCB_CURRENT_TIME);
    } else {
      xcb_delete_property(peer.c(), board_window, peer.board_property);
      xcb_flush(peer.c());
    }
  }

  void write() {
    const std::string t = data();
    const bool ok = board.write_string(t);
    FUZZ_CHECK(ok);
    board_text = t;
    // The pasteboard reads its own text while it owns the selection, also
    // when a read that began before asks itself for STRING.
    offered.emplace(t, 0);
    offered.emplace(x11::latin1_to_utf8(x11::utf8_to_latin1(t)), 0);
    board_window = peer.owner();
  }

  void run() {
    for (int op = 0; op < 48 && !in.empty(); ++op) {
      switch (in.u8() % 10) {
        case 0:
          peer.set_owner(peer.window());
          board_text.reset();
          break;
        case 1:
          peer.set_owner(XCB_WINDOW_NONE);
          board_text.reset();
          break;
        case 2: write(); break;
        case 3: start_read(); break;
        case 4: answer(); break;
        case 5: piece(); break;
        case 6: std::this_thread::sleep_for(std::chrono::milliseconds(in.u8() % 8 * 10)); break;
        case 7: request(); break;
        case 8: spoof(); break;
        case 9:
          peer.destroy_window();
          board_text.reset();
          incr.reset();
          break;
      }
    }
  }

  // Every read ends by its deadline, with none or a text offered whole.
  void finish_reads() {
    for (Read& r : reads) {
      // Reads queue behind each other, each counted from its own request.
      const auto end = r.asked + x11::Selection::read_time_limit() + kSlack;
      FUZZ_CHECK(r.result.wait_until(end) == std::future_status::ready);
      const std::optional<std::string> text = r.result.get();
      if (!text) continue;
      // Latin-1 takes at most two bytes a character in UTF-8.
      FUZZ_CHECK(text->size() <= 2 * kLimit);
      if (loose) continue;
      const auto it = offered.find(*text);
      FUZZ_CHECK(it != offered.end());
      FUZZ_CHECK(it->second <= kLimit);
    }
    reads.clear();
  }

  // The pasteboard still works both ways (at the real deadlines, which no
  // loaded machine misses).
  void check_health() {
    zov_desktop::timing::set_scale(1.0);
    const std::string ours = "served " + std::to_string(offered.size());
    FUZZ_CHECK(board.write_string(ours));
    board_text = ours;
    const xcb_atom_t utf8 = peer.utf8;
    peer.new_window();
    xcb_delete_property(peer.c(), peer.window(), peer.mine);
    xcb_convert_selection(peer.c(), peer.window(), peer.clipboard, utf8, peer.mine, XCB_CURRENT_TIME);
    xcb_flush(peer.c());
    auto ev = peer.wait(
        [&](const auto& e) {
          return type_of(e) == XCB_SELECTION_NOTIFY && as<xcb_selection_notify_event_t>(e).requestor == peer.window();
        },
        kOwed);
    FUZZ_CHECK(ev.has_value());
    auto got = peer.take(peer.window(), peer.mine);
    FUZZ_CHECK(got.has_value() && got->data == ours);

    // An answer to a request of a read long given up on can pass for the
    // answer to a new read: only the new read's requests are answered.
    const std::string theirs = "owned " + std::to_string(offered.size());
    peer.drop([](const auto& e) { return type_of(e) == XCB_SELECTION_REQUEST; });
    peer.set_owner(peer.window());
    auto result = std::async(std::launch::async, [this] { return board.read_string(); });
    const auto end = Clock::now() + x11::Selection::read_time_limit() + kSlack;
    while (result.wait_for(0s) != std::future_status::ready && Clock::now() < end) {
      auto req = peer.wait([](const auto& e) { return type_of(e) == XCB_SELECTION_REQUEST; }, 20ms);
      if (!req) continue;
      const auto r = as<xcb_selection_request_event_t>(*req);
      peer.put(r.requestor, r.property, utf8, 8, theirs);
      peer.notify(r.requestor, r.selection, r.target, r.property, r.time);
    }
    FUZZ_CHECK(result.wait_until(end) == std::future_status::ready);
    FUZZ_CHECK(result.get() == theirs);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // A read step of 20 ms, a whole read of 100 ms, a stalled transfer
  // dropped after 100 ms; or, with time for texts of 16 MiB, 200 ms, 1 s
  // and 1 s.
  zov_desktop::timing::set_scale(in.u8() == 1 ? 0.1 : 0.01);
  Desk& d = desk();
  FUZZ_CHECK(xcb_connection_has_error(d.anchor) == 0);
  Peer peer(d.server.display());
  auto board = x11::X11Pasteboard::open(d.server.display());
  FUZZ_CHECK(board != nullptr);
  Script script(peer, *board, in);
  script.run();
  script.finish_reads();
  script.check_health();
  FUZZ_CHECK(!board->broken());
  return 0;
}
