#pragma once
// The X side of the pasteboard: one connection with a hidden window that
// reads the CLIPBOARD selection from its owner and, after a write, owns it
// and answers other clients. Used from one thread only (the pasteboard's
// own), which calls handle_events when the connection's descriptor is
// readable and expire when a deadline passes.

#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zov_desktop::platform::clipboard::x11 {

class Selection {
 public:
  using Clock = std::chrono::steady_clock;
  using ReadDone = std::function<void(std::optional<std::string>)>;

  // None when the display cannot be opened (empty name: DISPLAY).
  static std::unique_ptr<Selection> connect(const std::string& display);
  ~Selection();
  Selection(const Selection&) = delete;
  Selection& operator=(const Selection&) = delete;

  int fd() const;
  bool broken() const;
  void flush();

  // A read gives none once this long has passed since it was asked for, and
  // once the text passes read_limit bytes, whatever the owner still sends.
  static Clock::duration read_time_limit();
  static constexpr std::size_t read_limit = 16 * 1024 * 1024;

  // Starts reading the selection's text; `done` is called exactly once, maybe
  // before this returns, at the latest at `give_up`. One read at a time:
  // only while !reading().
  void start_read(ReadDone done, Clock::time_point give_up);
  bool reading() const { return static_cast<bool>(read_done_); }

  // Takes the selection with `text` as its content; false when the server
  // did not make us the owner.
  bool own(std::string_view text);

  // Handles every event that has arrived; true when there was any.
  bool handle_events();

  // Gives up a read or a transfer to another client whose deadline passed.
  void expire(Clock::time_point now);

  // The earliest pending deadline, if any.
  std::optional<Clock::time_point> next_deadline() const;

  // Ends a read in progress with none (the pasteboard is going away).
  void abandon_read();

 private:
  struct Atoms {
    xcb_atom_t clipboard, utf8_string, targets, text, incr, property;
  };
  // A text given to another client in pieces (INCR).
  struct Transfer {
    xcb_window_t requestor;
    xcb_atom_t property;
    xcb_atom_t type;
    std::shared_ptr<const std::string> data;
    std::size_t offset;
    Clock::time_point deadline;
  };
  enum class ReadState { Idle, WaitNotify, Incr };

  Selection(xcb_connection_t* conn, xcb_window_t window, const Atoms& atoms);

  void on_event(const xcb_generic_event_t* event);
  void on_selection_notify(const xcb_selection_notify_event_t& ev);
  void on_property_notify(const xcb_property_notify_event_t& ev);
  void on_selection_request(const xcb_selection_request_event_t& ev);
  void on_selection_clear(const xcb_selection_clear_event_t& ev);

  void convert(xcb_atom_t target);
  void finish_read(std::optional<std::string> text);
  std::optional<std::string> decode(xcb_atom_t type, std::string bytes) const;
  enum class Take { Taken, Gone, TooLong };
  // Reads and deletes our property, when it holds at most `limit` bytes.
  Take take_property(xcb_atom_t* type, std::uint8_t* format, std::string* bytes, std::size_t limit);
  void step_deadline();
  bool serve(const xcb_selection_request_event_t& ev, xcb_atom_t property);
  void send_data(xcb_window_t requestor, xcb_atom_t property, xcb_atom_t type,
                 std::shared_ptr<const std::string> data);
  void end_transfer(std::size_t index);
  xcb_window_t current_owner();

  xcb_connection_t* conn_;
  xcb_window_t window_;
  Atoms atoms_;

  std::shared_ptr<const std::string> owned_;  // our text while we own the selection

  ReadDone read_done_;
  ReadState read_state_ = ReadState::Idle;
  xcb_atom_t read_target_ = XCB_ATOM_NONE;
  xcb_atom_t incr_type_ = XCB_ATOM_NONE;
  std::string incr_data_;
  Clock::time_point read_deadline_{};  // of the current step
  Clock::time_point read_give_up_{};   // of the whole read

  std::vector<Transfer> transfers_;
};

}  // namespace zov_desktop::platform::clipboard::x11
