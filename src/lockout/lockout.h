#pragma once
// The code-entry lockout: five refused codes in a row, with no successful
// redemption in between, lock code entry for 900 seconds. The count and the
// lock end survive restarts in "code-attempts.json".
//
// Not synchronised: the session manager keeps it behind its mutex and holds
// that mutex while the file is written, so the file always matches one state.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace zov_desktop::lockout {

inline constexpr char kFileName[] = "code-attempts.json";
inline constexpr std::uint32_t kMaxFailures = 4;  // the fifth refusal locks
inline constexpr std::uint64_t kLockSeconds = 900;

struct Lockout {
  std::uint32_t failures = 0;
  std::optional<std::uint64_t> locked_until;  // Unix seconds

  // The file's contents; any problem (missing, unreadable, malformed,
  // a member twice, out of range, trailing text) gives the zero state.
  static Lockout load(const std::filesystem::path& path);

  // Writes the file, creating its folder first. The new contents replace the
  // old in one rename, so a crash leaves either the old or the new state.
  // Problems are ignored: the count then works until the agent restarts.
  void save(const std::filesystem::path& path) const;

  // {"failures":N,"locked_until":T or null}, compact, in this order.
  std::string to_json() const;

  // Locked when the lock end is set and strictly later than `now`.
  bool locked(std::uint64_t now) const { return locked_until && *locked_until > now; }

  // A refused code at `now`: an expired lock end is cleared, the count goes
  // up (saturating), and the fifth refusal starts a lock of 900 seconds with
  // the count back at zero.
  void refuse(std::uint64_t now);

  // A lock never lasts longer than 900 seconds from `now`: an end further
  // out (set while the clock was ahead, or edited) becomes now + 900. True
  // when it changed.
  bool bound(std::uint64_t now);

  // A successful redemption: the zero state.
  void succeed() { *this = Lockout{}; }

  friend bool operator==(const Lockout&, const Lockout&) = default;
};

// The system clock in whole Unix seconds, or 0 before 1970.
std::uint64_t unix_now();

}  // namespace zov_desktop::lockout
