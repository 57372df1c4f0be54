#include "platform/capture/x11/connection.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <vector>

#include <unistd.h>

namespace zov_desktop::platform::capture::x11 {
namespace {

struct Record {
  std::optional<std::string> first_error;
  bool broken = false;
};

// Guards the records. Recursive: it is held across XCloseDisplay, whose
// errors reach on_error on the same thread, so that a connection opened
// meanwhile at the freed address cannot lose its record.
std::recursive_mutex records_mutex;
std::map<::Display*, Record>& records() {
  static std::map<::Display*, Record> map;
  return map;
}

std::mutex install_mutex;  // serialises handler installation
std::atomic<XErrorHandler> chained_error{nullptr};
std::atomic<XIOErrorHandler> chained_io{nullptr};
std::mutex report_mutex;
std::function<void(const std::string&)>& lost_report() {
  static std::function<void(const std::string&)> report;
  return report;
}

// The handlers found at the very first installation.
std::atomic<XErrorHandler> first_error{nullptr};
std::atomic<XIOErrorHandler> first_io{nullptr};

// Another module's handler installed over ours passes foreign errors on to
// ours; once a later open has put ours on top again, chained to that one,
// such an error comes back round. The second time round it goes to the
// handler that was there before ours ever was; a third time it is dropped.
thread_local int error_depth = 0;
thread_local int io_depth = 0;

template <class Handler>
Handler next_in_chain(int depth, const std::atomic<Handler>& chained, const std::atomic<Handler>& first) {
  if (depth == 0) return chained.load();
  if (depth == 1) return first.load();
  return nullptr;
}

struct Depth {
  explicit Depth(int& d) : d(d) { ++d; }
  ~Depth() { --d; }
  int& d;
};

int on_error(::Display* display, XErrorEvent* event) {
  {
    std::lock_guard lock(records_mutex);
    const auto it = records().find(display);
    if (it != records().end()) {
      if (!it->second.first_error) {
        char text[128] = {};
        XGetErrorText(display, event->error_code, text, sizeof text);
        it->second.first_error = std::string(text) + " (request " +
                                 std::to_string(event->request_code) + "." +
                                 std::to_string(event->minor_code) + ")";
      }
      return 0;
    }
  }
  const XErrorHandler next = next_in_chain(error_depth, chained_error, first_error);
  if (!next) return 0;
  const Depth depth(error_depth);
  return next(display, event);
}

int on_io_error(::Display* display) {
  {
    std::lock_guard lock(records_mutex);
    const auto it = records().find(display);
    if (it != records().end()) {
      it->second.broken = true;
      return 0;  // the exit handler of this connection follows and returns
    }
  }
  if (io_depth == 0) {
    std::function<void(const std::string&)> report;
    {
      std::lock_guard lock(report_mutex);
      report = lost_report();
    }
    if (report) report(DisplayString(display));
  }
  if (const XIOErrorHandler next = next_in_chain(io_depth, chained_io, first_io)) {
    const Depth depth(io_depth);
    return next(display);
  }
  std::fprintf(stderr, "X connection lost\n");
  std::_Exit(1);
}

// Called in place of exit() for our connections: the connection stays dead
// and its owner notices through broken().
void on_io_exit(::Display* display, void*) {
  std::lock_guard lock(records_mutex);
  const auto it = records().find(display);
  if (it != records().end()) it->second.broken = true;
}

}  // namespace

void init_xlib() {
  static std::once_flag threads;
  std::call_once(threads, [] { XInitThreads(); });
  std::lock_guard lock(install_mutex);
  const XErrorHandler previous = XSetErrorHandler(on_error);
  if (previous != on_error) {
    chained_error = previous;
    if (!first_error.load()) first_error = previous;
  }
  const XIOErrorHandler previous_io = XSetIOErrorHandler(on_io_error);
  if (previous_io != on_io_error) {
    chained_io = previous_io;
    if (!first_io.load()) first_io = previous_io;
  }
}

void report_lost_servers(std::function<void(const std::string& display)> report) {
  init_xlib();
  std::lock_guard lock(report_mutex);
  lost_report() = std::move(report);
}

std::unique_ptr<Connection> Connection::open(const std::string& name, std::string& error) {
  init_xlib();
  ::Display* display = XOpenDisplay(name.empty() ? nullptr : name.c_str());
  if (!display) {
    const char* shown = name.empty() ? XDisplayName(nullptr) : name.c_str();
    error = std::string("cannot open display \"") + (shown ? shown : "") + "\"";
    return nullptr;
  }
  {
    std::lock_guard lock(records_mutex);
    records()[display] = Record{};
  }
  XSetIOErrorExitHandler(display, on_io_exit, nullptr);
  return std::unique_ptr<Connection>(new Connection(display));
}

Connection::~Connection() {
  std::lock_guard lock(records_mutex);
  auto& record = records()[display_];
  if (record.broken) {
    // Xlib cannot close a connection whose I/O failed (XCloseDisplay waits
    // for a lock that the failed request never gave back): the socket is
    // closed and the little that is left stays parked, reachable.
    static std::vector<::Display*> lost;
    lost.push_back(display_);
    close(ConnectionNumber(display_));
  } else {
    XCloseDisplay(display_);
  }
  records().erase(display_);
}

std::optional<std::string> Connection::take_error() {
  std::lock_guard lock(records_mutex);
  auto& record = records()[display_];
  auto error = std::move(record.first_error);
  record.first_error.reset();
  return error;
}

bool Connection::broken() const {
  std::lock_guard lock(records_mutex);
  const auto it = records().find(display_);
  return it != records().end() && it->second.broken;
}

}  // namespace zov_desktop::platform::capture::x11
