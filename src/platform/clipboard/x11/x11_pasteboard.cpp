#include "platform/clipboard/x11/x11_pasteboard.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <deque>
#include <future>
#include <mutex>
#include <thread>
#include <utility>
#include <variant>

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/clipboard/x11/selection.h"

namespace zov_desktop::platform::clipboard::x11 {
namespace {

struct ReadRequest {
  std::promise<std::optional<std::string>> reply;
  Selection::Clock::time_point asked = Selection::Clock::now();
};
struct WriteRequest {
  std::string text;
  std::promise<bool> reply;
};
using Request = std::variant<ReadRequest, WriteRequest>;

}  // namespace

// The thread and the queue of requests from callers. Callers block on a
// future; the thread answers every request, a read at the latest when its
// deadline passes.
struct X11Pasteboard::Worker {
  std::unique_ptr<Selection> selection;
  int wake_fd = -1;
  std::mutex mutex;
  std::deque<Request> requests;
  bool stopping = false;
  std::atomic<bool> broken{false};
  std::thread thread;

  // Thread side: reads wait here while another read runs.
  std::deque<ReadRequest> waiting_reads;

  ~Worker() {
    if (thread.joinable()) {
      {
        std::lock_guard lock(mutex);
        stopping = true;
      }
      wake();
      thread.join();
    }
    if (wake_fd >= 0) close(wake_fd);
  }

  void wake() const {
    const std::uint64_t one = 1;
    // Only fails when the counter is saturated, which wakes the thread anyway.
    [[maybe_unused]] const ssize_t n = write(wake_fd, &one, sizeof one);
  }

  template <typename R>
  auto submit(R request) {
    auto future = request.reply.get_future();
    {
      std::lock_guard lock(mutex);
      if (!stopping) {
        requests.emplace_back(std::move(request));
        wake();
        return future;
      }
    }
    // Not reached while the pasteboard is alive; answer as a missing pasteboard.
    if constexpr (std::is_same_v<R, ReadRequest>) {
      request.reply.set_value(std::nullopt);
    } else {
      request.reply.set_value(false);
    }
    return future;
  }

  void start_next_read() {
    while (!selection->reading() && !waiting_reads.empty()) {
      auto reply = std::make_shared<std::promise<std::optional<std::string>>>(
          std::move(waiting_reads.front().reply));
      // Counted from the request, so a read that waited behind a slow one
      // ends no later than it would have alone.
      const auto give_up = waiting_reads.front().asked + Selection::read_time_limit();
      waiting_reads.pop_front();
      selection->start_read([reply](std::optional<std::string> text) { reply->set_value(std::move(text)); },
                            give_up);
    }
  }

  // Takes the callers' requests; true when there were any.
  bool take_requests(bool* stop) {
    std::deque<Request> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(requests);
      *stop = stopping;
    }
    for (Request& r : taken) {
      if (auto* read = std::get_if<ReadRequest>(&r)) {
        waiting_reads.push_back(std::move(*read));
      } else {
        auto& write = std::get<WriteRequest>(r);
        write.reply.set_value(selection->own(write.text));
      }
    }
    return !taken.empty();
  }

  void run() {
    pthread_setname_np(pthread_self(), "zov-clipboard");
    bool stop = false;
    bool busy = true;
    while (!stop) {
      if (selection->broken()) broken = true;
      busy = take_requests(&stop) || busy;
      start_next_read();
      busy = selection->handle_events() || busy;
      selection->expire(Selection::Clock::now());
      start_next_read();
      selection->flush();
      if (stop) break;

      // Replies to our own requests can queue events without the descriptor
      // becoming readable, so poll again at once after any work.
      int timeout_ms = -1;
      if (busy) {
        timeout_ms = 0;
      } else if (auto deadline = selection->next_deadline()) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Selection::Clock::now());
        timeout_ms = left.count() < 0 ? 0 : static_cast<int>(std::min<std::int64_t>(left.count(), 60000));
      }
      pollfd fds[2] = {{wake_fd, POLLIN, 0}, {selection->fd(), POLLIN, 0}};
      const nfds_t count = broken ? 1 : 2;
      const int n = poll(fds, count, timeout_ms);
      busy = false;
      if (n > 0 && (fds[0].revents & POLLIN)) {
        std::uint64_t value;
        [[maybe_unused]] const ssize_t r = read(wake_fd, &value, sizeof value);
      }
      if (n > 0 && count == 2 && fds[1].revents != 0) busy = true;
    }
    selection->abandon_read();
    for (ReadRequest& r : waiting_reads) r.reply.set_value(std::nullopt);
    waiting_reads.clear();
    std::deque<Request> left;
    {
      std::lock_guard lock(mutex);
      left.swap(requests);
    }
    for (Request& r : left) {
      if (auto* read = std::get_if<ReadRequest>(&r)) {
        read->reply.set_value(std::nullopt);
      } else {
        std::get<WriteRequest>(r).reply.set_value(false);
      }
    }
  }
};

std::shared_ptr<X11Pasteboard> X11Pasteboard::open(const std::string& display) {
  auto worker = std::make_unique<Worker>();
  worker->selection = Selection::connect(display);
  if (!worker->selection) return nullptr;
  worker->wake_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (worker->wake_fd < 0) return nullptr;
  Worker* w = worker.get();
  worker->thread = std::thread([w] { w->run(); });
  return std::shared_ptr<X11Pasteboard>(new X11Pasteboard(std::move(worker)));
}

X11Pasteboard::X11Pasteboard(std::unique_ptr<Worker> worker) : worker_(std::move(worker)) {}

X11Pasteboard::~X11Pasteboard() = default;

std::optional<std::string> X11Pasteboard::read_string() { return worker_->submit(ReadRequest{}).get(); }

bool X11Pasteboard::write_string(std::string_view text) {
  return worker_->submit(WriteRequest{std::string(text), {}}).get();
}

bool X11Pasteboard::broken() const { return worker_->broken; }

}  // namespace zov_desktop::platform::clipboard::x11
