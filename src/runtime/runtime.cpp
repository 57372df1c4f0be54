#include "runtime/runtime.h"

#include <pthread.h>

#include "log/log.h"

namespace zov_desktop::runtime {

Runtime::Runtime(std::size_t blocking_threads)
    : work_(io_.get_executor()), pool_(blocking_threads == 0 ? 1 : blocking_threads) {
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "zov-runtime");
    for (;;) {
      try {
        io_.run();
        return;
      } catch (const std::exception& e) {
        // A handler that throws must not take the whole runtime down.
        log::get("zov_desktop::runtime").error("runtime handler failed: {}", e.what());
      }
    }
  });
}

Runtime::~Runtime() {
  work_.reset();
  io_.stop();
  if (thread_.joinable()) thread_.join();
  pool_.join();
  // Unfinished coroutines are destroyed with io_ after this body, on this thread.
}

}  // namespace zov_desktop::runtime
