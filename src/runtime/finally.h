#pragma once
// A final act that runs however the enclosing scope ends: normal return,
// exception, or the coroutine being aborted or destroyed unfinished. Used by
// tasks that must always end with one act (the online task going idle, the
// redeem task giving its answer).
//
// Thread: the act runs on whatever thread ends the scope (the runtime thread,
// or the thread destroying the runtime). Move-only; dismiss() cancels the act.

#include <functional>
#include <utility>

namespace zov_desktop::runtime {

class Finally {
 public:
  explicit Finally(std::function<void()> act) : act_(std::move(act)) {}
  Finally(Finally&& other) noexcept : act_(std::exchange(other.act_, nullptr)) {}
  Finally(const Finally&) = delete;
  Finally& operator=(const Finally&) = delete;
  Finally& operator=(Finally&&) = delete;
  ~Finally() { run(); }

  // Runs the act now (once); later ends of the scope do nothing.
  void run() noexcept {
    if (auto act = std::exchange(act_, nullptr)) {
      try {
        act();
      } catch (...) {  // an act that throws must not end the process from a destructor
      }
    }
  }

  void dismiss() { act_ = nullptr; }

 private:
  std::function<void()> act_;
};

}  // namespace zov_desktop::runtime
