#include "session/blocking_pool.h"

namespace zov_desktop::session {

clipboard::BlockingExecutor blocking_pool() {
  static boost::asio::thread_pool own(1);
  return own.get_executor();
}

}  // namespace zov_desktop::session
