#include "platform/clipboard/x11/selection.h"

#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/clipboard/x11/latin1.h"
#include "timing/timing.h"

namespace zov_desktop::platform::clipboard::x11 {
namespace {

using namespace std::chrono_literals;

// An owner gets this long for each step of a read (the answer, each piece
// of an incremental transfer); then the read gives none, so an owner that
// never answers cannot hold up a session.
constexpr auto kReadStep = 2s;
// A whole read, however its owner paces the pieces, and the most it takes:
// an owner that sends without end cannot hold the reader or fill its memory.
constexpr auto kReadTotal = 10s;
// A client that stops taking the pieces of a long text is dropped.
constexpr auto kTransferStep = 10s;
// Texts longer than this are given to other clients in pieces (INCR). Far
// below the smallest maximum request size of a server.
constexpr std::size_t kChunk = 64 * 1024;
// Property reads in pieces of this many 32-bit units.
constexpr std::uint32_t kReadUnits = 4 * 1024 * 1024;

xcb_atom_t intern(xcb_connection_t* conn, const char* name) {
  auto cookie = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(std::strlen(name)), name);
  xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(conn, cookie, nullptr);
  if (!reply) return XCB_ATOM_NONE;
  const xcb_atom_t atom = reply->atom;
  std::free(reply);
  return atom;
}

template <typename Reply>
struct FreeReply {
  void operator()(Reply* r) const { std::free(r); }
};
template <typename Reply>
using ReplyPtr = std::unique_ptr<Reply, FreeReply<Reply>>;

}  // namespace

std::unique_ptr<Selection> Selection::connect(const std::string& display) {
  int screen_number = 0;
  xcb_connection_t* conn = xcb_connect(display.empty() ? nullptr : display.c_str(), &screen_number);
  if (xcb_connection_has_error(conn)) {
    xcb_disconnect(conn);
    return nullptr;
  }
  xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(conn));
  for (int i = 0; i < screen_number && it.rem; ++i) xcb_screen_next(&it);
  if (!it.rem) {
    xcb_disconnect(conn);
    return nullptr;
  }
  const xcb_screen_t* screen = it.data;

  // Never mapped: the window only names us as requestor and owner.
  const xcb_window_t window = xcb_generate_id(conn);
  const std::uint32_t mask_values[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_create_window(conn, XCB_COPY_FROM_PARENT, window, screen->root, 0, 0, 1, 1, 0,
                    XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, mask_values);

  Atoms atoms{};
  atoms.clipboard = intern(conn, "CLIPBOARD");
  atoms.utf8_string = intern(conn, "UTF8_STRING");
  atoms.targets = intern(conn, "TARGETS");
  atoms.text = intern(conn, "TEXT");
  atoms.incr = intern(conn, "INCR");
  atoms.property = intern(conn, "ZOV_CLIPBOARD");
  if (xcb_connection_has_error(conn) || !atoms.clipboard || !atoms.utf8_string || !atoms.targets ||
      !atoms.text || !atoms.incr || !atoms.property) {
    xcb_disconnect(conn);
    return nullptr;
  }
  xcb_flush(conn);
  return std::unique_ptr<Selection>(new Selection(conn, window, atoms));
}

Selection::Selection(xcb_connection_t* conn, xcb_window_t window, const Atoms& atoms)
    : conn_(conn), window_(window), atoms_(atoms) {}

Selection::~Selection() { xcb_disconnect(conn_); }

int Selection::fd() const { return xcb_get_file_descriptor(conn_); }

bool Selection::broken() const { return xcb_connection_has_error(conn_) != 0; }

void Selection::flush() { xcb_flush(conn_); }

xcb_window_t Selection::current_owner() {
  ReplyPtr<xcb_get_selection_owner_reply_t> reply(
      xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, atoms_.clipboard), nullptr));
  return reply ? reply->owner : xcb_window_t{XCB_WINDOW_NONE};
}

Selection::Clock::duration Selection::read_time_limit() { return timing::scaled(kReadTotal); }

void Selection::step_deadline() {
  read_deadline_ = std::min(Clock::now() + timing::scaled(kReadStep), read_give_up_);
}

void Selection::start_read(ReadDone done, Clock::time_point give_up) {
  read_done_ = std::move(done);
  read_give_up_ = give_up;
  if (Clock::now() >= give_up) return finish_read(std::nullopt);
  if (broken()) return finish_read(std::nullopt);
  const xcb_window_t owner = current_owner();
  if (owner == XCB_WINDOW_NONE) return finish_read(std::nullopt);
  if (owner == window_) {
    if (owned_) return finish_read(*owned_);
    return finish_read(std::nullopt);
  }
  xcb_delete_property(conn_, window_, atoms_.property);
  convert(atoms_.utf8_string);
}

void Selection::convert(xcb_atom_t target) {
  read_state_ = ReadState::WaitNotify;
  read_target_ = target;
  step_deadline();
  xcb_convert_selection(conn_, window_, atoms_.clipboard, target, atoms_.property, XCB_CURRENT_TIME);
  xcb_flush(conn_);
}

void Selection::finish_read(std::optional<std::string> text) {
  read_state_ = ReadState::Idle;
  incr_data_.clear();
  incr_data_.shrink_to_fit();
  ReadDone done = std::move(read_done_);
  read_done_ = nullptr;
  if (done) done(std::move(text));
}

void Selection::abandon_read() {
  if (reading()) finish_read(std::nullopt);
}

std::optional<std::string> Selection::decode(xcb_atom_t type, std::string bytes) const {
  if (type == XCB_ATOM_STRING) return latin1_to_utf8(bytes);
  return bytes;
}

Selection::Take Selection::take_property(xcb_atom_t* type, std::uint8_t* format, std::string* bytes,
                                         std::size_t limit) {
  bytes->clear();
  std::uint32_t offset_units = 0;
  for (;;) {
    // One unit past what is left of the limit tells a longer value apart.
    const std::size_t left = limit - std::min(limit, bytes->size());
    const auto units = static_cast<std::uint32_t>(std::min<std::size_t>(kReadUnits, left / 4 + 1));
    ReplyPtr<xcb_get_property_reply_t> reply(xcb_get_property_reply(
        conn_,
        xcb_get_property(conn_, 1, window_, atoms_.property, XCB_GET_PROPERTY_TYPE_ANY, offset_units, units),
        nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE) return Take::Gone;
    const int len = xcb_get_property_value_length(reply.get());
    if (bytes->size() + static_cast<std::size_t>(std::max(len, 0)) > limit) return Take::TooLong;
    if (len > 0) bytes->append(static_cast<const char*>(xcb_get_property_value(reply.get())),
                               static_cast<std::size_t>(len));
    *type = reply->type;
    *format = reply->format;
    // The server deletes the property only once its end has been read.
    if (reply->bytes_after == 0) return Take::Taken;
    offset_units += static_cast<std::uint32_t>(len) / 4;
  }
}

void Selection::on_selection_notify(const xcb_selection_notify_event_t& ev) {
  if (read_state_ != ReadState::WaitNotify || ev.requestor != window_ || ev.selection != atoms_.clipboard ||
      ev.target != read_target_) {
    return;
  }
  const bool can_fall_back = read_target_ == atoms_.utf8_string;
  if (ev.property == XCB_ATOM_NONE) {
    // The owner has no text in this form.
    if (can_fall_back) return convert(XCB_ATOM_STRING);
    return finish_read(std::nullopt);
  }
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
  const Take taken = take_property(&type, &format, &bytes, read_limit);
  if (taken == Take::TooLong) return finish_read(std::nullopt);
  if (taken == Take::Gone) {
    if (can_fall_back) return convert(XCB_ATOM_STRING);
    return finish_read(std::nullopt);
  }
  if (type == atoms_.incr) {
    // Deleting the INCR property (done above) asks the owner for the first piece.
    read_state_ = ReadState::Incr;
    incr_type_ = XCB_ATOM_NONE;
    incr_data_.clear();
    step_deadline();
    xcb_flush(conn_);
    return;
  }
  if (format != 8) {
    if (can_fall_back) return convert(XCB_ATOM_STRING);
    return finish_read(std::nullopt);
  }
  finish_read(decode(type, std::move(bytes)));
}

void Selection::on_property_notify(const xcb_property_notify_event_t& ev) {
  if (ev.state == XCB_PROPERTY_DELETE) {
    for (std::size_t i = 0; i < transfers_.size(); ++i) {
      Transfer& t = transfers_[i];
      if (t.requestor != ev.window || t.property != ev.atom) continue;
      // The requestor took the previous piece: the next one, or the empty
      // piece that ends the transfer.
      const std::size_t n = std::min(kChunk, t.data->size() - t.offset);
      xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, t.requestor, t.property, t.type, 8,
                          static_cast<std::uint32_t>(n), t.data->data() + t.offset);
      t.offset += n;
      t.deadline = Clock::now() + timing::scaled(kTransferStep);
      if (n == 0) end_transfer(i);
      return;
    }
    return;
  }
  if (read_state_ != ReadState::Incr || ev.window != window_ || ev.atom != atoms_.property ||
      ev.state != XCB_PROPERTY_NEW_VALUE) {
    return;
  }
  xcb_atom_t type = XCB_ATOM_NONE;
  std::uint8_t format = 0;
  std::string bytes;
  const Take taken = take_property(&type, &format, &bytes, read_limit - incr_data_.size());
  if (taken == Take::Gone) return;  // already taken
  if (taken == Take::TooLong) return finish_read(std::nullopt);  // more than a read may hold in all
  step_deadline();
  if (incr_type_ == XCB_ATOM_NONE) incr_type_ = type;
  if (bytes.empty()) {
    std::string whole = std::move(incr_data_);
    return finish_read(decode(incr_type_, std::move(whole)));
  }
  incr_data_.append(bytes);
  xcb_flush(conn_);
}

void Selection::on_selection_request(const xcb_selection_request_event_t& ev) {
  // Obsolete clients give no property: the target names it.
  const xcb_atom_t property = ev.property == XCB_ATOM_NONE ? ev.target : ev.property;
  const bool ok = ev.selection == atoms_.clipboard && owned_ && serve(ev, property);
  xcb_selection_notify_event_t notify{};
  notify.response_type = XCB_SELECTION_NOTIFY;
  notify.time = ev.time;
  notify.requestor = ev.requestor;
  notify.selection = ev.selection;
  notify.target = ev.target;
  notify.property = ok ? property : xcb_atom_t{XCB_ATOM_NONE};
  // The server takes 32 bytes for every sent event. Errors (a requestor that
  // is already gone) come back as events and are ignored.
  char buffer[32] = {};
  static_assert(sizeof notify <= sizeof buffer);
  std::memcpy(buffer, &notify, sizeof notify);
  xcb_send_event(conn_, 0, ev.requestor, XCB_EVENT_MASK_NO_EVENT, buffer);
  xcb_flush(conn_);
}

bool Selection::serve(const xcb_selection_request_event_t& ev, xcb_atom_t property) {
  if (ev.target == atoms_.targets) {
    const xcb_atom_t targets[] = {atoms_.targets, atoms_.utf8_string, XCB_ATOM_STRING, atoms_.text};
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, ev.requestor, property, XCB_ATOM_ATOM, 32,
                        sizeof targets / sizeof targets[0], targets);
    return true;
  }
  if (ev.target == atoms_.utf8_string || ev.target == atoms_.text) {
    send_data(ev.requestor, property, atoms_.utf8_string, owned_);
    return true;
  }
  if (ev.target == XCB_ATOM_STRING) {
    send_data(ev.requestor, property, XCB_ATOM_STRING,
              std::make_shared<const std::string>(utf8_to_latin1(*owned_)));
    return true;
  }
  return false;
}

void Selection::send_data(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                          std::shared_ptr<const std::string> data) {
  if (data->size() <= kChunk) {
    xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, type, 8,
                        static_cast<std::uint32_t>(data->size()), data->data());
    return;
  }
  // Watch the requestor's property before announcing INCR, so that its first
  // delete is not missed.
  const std::uint32_t mask[] = {XCB_EVENT_MASK_PROPERTY_CHANGE};
  xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, mask);
  const std::uint32_t size = data->size() > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(data->size());
  xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, requestor, property, atoms_.incr, 32, 1, &size);
  // A second request for the same property restarts its transfer.
  for (std::size_t i = 0; i < transfers_.size(); ++i) {
    if (transfers_[i].requestor == requestor && transfers_[i].property == property) {
      transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(i));
      break;
    }
  }
  transfers_.push_back(
      Transfer{requestor, property, type, std::move(data), 0, Clock::now() + timing::scaled(kTransferStep)});
}

void Selection::end_transfer(std::size_t index) {
  const xcb_window_t requestor = transfers_[index].requestor;
  transfers_.erase(transfers_.begin() + static_cast<std::ptrdiff_t>(index));
  for (const Transfer& t : transfers_) {
    if (t.requestor == requestor) return;
  }
  const std::uint32_t mask[] = {XCB_EVENT_MASK_NO_EVENT};
  xcb_change_window_attributes(conn_, requestor, XCB_CW_EVENT_MASK, mask);
}

void Selection::on_selection_clear(const xcb_selection_clear_event_t& ev) {
  if (ev.selection != atoms_.clipboard || !owned_) return;
  // A clear that was on its way while we took the selection again is stale.
  if (current_owner() == window_) return;
  owned_.reset();
}

bool Selection::own(std::string_view text) {
  if (broken()) return false;
  owned_ = std::make_shared<const std::string>(text);
  xcb_set_selection_owner(conn_, window_, atoms_.clipboard, XCB_CURRENT_TIME);
  if (current_owner() != window_) {
    owned_.reset();
    return false;
  }
  return true;
}

void Selection::on_event(const xcb_generic_event_t* event) {
  switch (event->response_type & 0x7F) {
    case 0:
      break;  // an error of an unchecked request, such as a vanished requestor
    case XCB_SELECTION_NOTIFY:
      on_selection_notify(*reinterpret_cast<const xcb_selection_notify_event_t*>(event));
      break;
    case XCB_PROPERTY_NOTIFY:
      on_property_notify(*reinterpret_cast<const xcb_property_notify_event_t*>(event));
      break;
    case XCB_SELECTION_REQUEST:
      on_selection_request(*reinterpret_cast<const xcb_selection_request_event_t*>(event));
      break;
    case XCB_SELECTION_CLEAR:
      on_selection_clear(*reinterpret_cast<const xcb_selection_clear_event_t*>(event));
      break;
    default:
      break;
  }
}

bool Selection::handle_events() {
  bool any = false;
  while (xcb_generic_event_t* event = xcb_poll_for_event(conn_)) {
    any = true;
    on_event(event);
    std::free(event);
  }
  if (broken()) {
    abandon_read();
    transfers_.clear();
    owned_.reset();
  }
  return any;
}

void Selection::expire(Clock::time_point now) {
  if (reading() && now >= read_deadline_) finish_read(std::nullopt);
  for (std::size_t i = transfers_.size(); i-- > 0;) {
    if (now >= transfers_[i].deadline) end_transfer(i);
  }
}

std::optional<Selection::Clock::time_point> Selection::next_deadline() const {
  std::optional<Clock::time_point> next;
  if (reading()) next = read_deadline_;
  for (const Transfer& t : transfers_) {
    if (!next || t.deadline < *next) next = t.deadline;
  }
  return next;
}

}  // namespace zov_desktop::platform::clipboard::x11
