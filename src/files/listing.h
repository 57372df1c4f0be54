#pragma once
// The entries of one folder for "file.list.result": collected, sorted by
// name bytes and cut to what fits in one control message.

#include <dirent.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "json/json.h"

namespace zov_desktop::files {

inline constexpr std::size_t kMaxListedEntries = 1000;
inline constexpr std::size_t kListBudgetBytes = 122'880;

struct Entry {
  std::string name;            // valid UTF-8, 1 to 255 bytes
  std::uint64_t size = 0;      // the entry's own size; 0 for a folder
  std::uint64_t mtime_ms = 0;  // since 1970; 0 for earlier times
  bool folder = false;         // the entry itself, a link not followed

  friend bool operator==(const Entry&, const Entry&) = default;
};

// A modification time in milliseconds since 1970: 0 before 1970, the
// largest value for a time too far ahead to count in 64 bits.
std::uint64_t mtime_ms(const struct timespec& time);

// The next usable entry of `folder`, or none at its end. Entries with names
// that are not valid UTF-8 or are longer than 255 bytes, and entries whose
// metadata cannot be read, are skipped.
std::optional<Entry> next_entry(DIR* folder);

// Every usable entry of `folder`, in the order the system delivers them.
std::vector<Entry> read_entries(DIR* folder);

// {"dir","mtime","name","size"}.
json::Value entry_value(const Entry& entry);

// The entries sorted by name bytes, then as many as the entry limit and the
// size budget allow; `truncated` tells whether some were left out.
struct Emitted {
  json::Value entries = json::Value::array();
  bool truncated = false;
};
Emitted emit_entries(std::vector<Entry> entries, std::size_t id_bytes);

}  // namespace zov_desktop::files
