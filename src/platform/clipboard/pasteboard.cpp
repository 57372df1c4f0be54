#include "platform/clipboard/pasteboard.h"

#include <mutex>
#include <utility>

namespace zov_desktop::platform::clipboard {
namespace {

std::mutex general_mutex;
std::shared_ptr<Pasteboard> general_board;

}  // namespace

std::shared_ptr<Pasteboard> general() {
  std::lock_guard lock(general_mutex);
  return general_board;
}

void set_general(std::shared_ptr<Pasteboard> board) {
  std::lock_guard lock(general_mutex);
  general_board = std::move(board);
}

}  // namespace zov_desktop::platform::clipboard
