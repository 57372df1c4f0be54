#include "files/listing.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <limits>
#include <string_view>

#include "files/names.h"

namespace zov_desktop::files {

std::uint64_t mtime_ms(const struct timespec& time) {
  constexpr auto kMax = std::numeric_limits<std::uint64_t>::max();
  if (time.tv_sec < 0) return 0;
  const auto seconds = static_cast<std::uint64_t>(time.tv_sec);
  const auto millis = static_cast<std::uint64_t>(time.tv_nsec) / 1'000'000;  // below 1000
  if (seconds > (kMax - millis) / 1000) return kMax;
  return seconds * 1000 + millis;
}

std::optional<Entry> next_entry(DIR* folder) {
  while (true) {
    const dirent* found = ::readdir(folder);
    // A read error ends the folder like its end: readdir cannot step past it.
    if (found == nullptr) return std::nullopt;
    const std::string_view name(found->d_name);
    if (name == "." || name == "..") continue;
    if (name.empty() || name.size() > kMaxUploadNameBytes || !valid_utf8(name)) continue;
    struct stat st {};
    if (::fstatat(::dirfd(folder), found->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    Entry entry;
    entry.name = std::string(name);
    entry.folder = S_ISDIR(st.st_mode);
    entry.size = entry.folder ? 0 : static_cast<std::uint64_t>(st.st_size);
    entry.mtime_ms = mtime_ms(st.st_mtim);
    return entry;
  }
}

std::vector<Entry> read_entries(DIR* folder) {
  std::vector<Entry> entries;
  while (auto entry = next_entry(folder)) entries.push_back(std::move(*entry));
  return entries;
}

json::Value entry_value(const Entry& entry) {
  return {{"dir", entry.folder}, {"mtime", entry.mtime_ms}, {"name", entry.name}, {"size", entry.size}};
}

Emitted emit_entries(std::vector<Entry> entries, std::size_t id_bytes) {
  // std::string compares as unsigned bytes (char_traits<char>::lt).
  std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
  Emitted out;
  std::size_t budget = id_bytes + 64;
  for (const Entry& entry : entries) {
    if (out.entries.size() == kMaxListedEntries) {
      out.truncated = true;
      break;
    }
    json::Value value = entry_value(entry);
    budget += json::write(value).size() + 1;
    if (budget > kListBudgetBytes) {
      out.truncated = true;
      break;
    }
    out.entries.push_back(std::move(value));
  }
  return out;
}

}  // namespace zov_desktop::files
