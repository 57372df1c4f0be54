#include "platform/permissions/x11/start_detached.h"

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <memory>
#include <vector>

#include <pthread.h>
#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace zov_desktop::platform::permissions::x11 {
namespace {

// The waiter only blocks in waitpid; a small stack is plenty.
constexpr std::size_t kWaiterStack = 256 * 1024;

struct Child {
  pid_t pid;
  std::function<void()> ended;
};

void* wait_for_child(void* arg) {
  std::unique_ptr<Child> child(static_cast<Child*>(arg));
  while (waitpid(child->pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  if (child->ended) child->ended();
  return nullptr;
}

bool start_waiter(std::unique_ptr<Child>& child) {
  pthread_attr_t attr;
  if (pthread_attr_init(&attr) != 0) return false;
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_attr_setstacksize(&attr, kWaiterStack);
  pthread_t thread;
  const int rc = pthread_create(&thread, &attr, wait_for_child, child.get());
  pthread_attr_destroy(&attr);
  if (rc == 0) (void)child.release();
  return rc == 0;
}

}  // namespace

pid_t start_detached(const std::string& program, const std::string& argument, std::function<void()> ended) {
  posix_spawnattr_t attr;
  if (posix_spawnattr_init(&attr) != 0) return -1;
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

  std::string prog = program;
  std::string arg = argument;
  char* argv[] = {prog.data(), arg.data(), nullptr};
  pid_t pid = -1;
  const int rc = posix_spawn(&pid, prog.c_str(), nullptr, &attr, argv, environ);
  posix_spawnattr_destroy(&attr);
  if (rc != 0) return -1;
  // Without a thread (the process is out of resources) the child stays a
  // zombie: the caller must not be made to wait for it.
  auto child = std::make_unique<Child>(Child{pid, std::move(ended)});
  if (!start_waiter(child) && child->ended) child->ended();
  return pid;
}

}  // namespace zov_desktop::platform::permissions::x11
