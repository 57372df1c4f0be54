#include "lockout/lockout.h"

#include <chrono>
#include <limits>

namespace zov_desktop::lockout {

void Lockout::refuse(std::uint64_t now) {
  if (locked_until && now >= *locked_until) locked_until.reset();
  if (failures < std::numeric_limits<std::uint32_t>::max()) ++failures;
  if (failures > kMaxFailures) {
    failures = 0;
    locked_until = now + kLockSeconds;
  }
}

bool Lockout::bound(std::uint64_t now) {
  if (!locked_until || *locked_until <= now || *locked_until - now <= kLockSeconds) return false;
  locked_until = now + kLockSeconds;
  return true;
}

std::uint64_t unix_now() {
  const auto since = std::chrono::system_clock::now().time_since_epoch();
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(since).count();
  return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

}  // namespace zov_desktop::lockout
