#pragma once
// The last-seen text: the clipboard text that both sides are known to have
// (the pasteboard's text when the watcher started, the last text the relay
// set, or the last local text the watcher reported, always whole). One per
// session with the clipboard allowed, shared by the watcher and the handling
// of "clipboard.set"; each holds the lock only to compare or replace.

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace zov_desktop::clipboard {

class LastSeen {
 public:
  explicit LastSeen(std::optional<std::string> text = std::nullopt) : text_(std::move(text)) {}

  // The relay's text, stored before the pasteboard is written so that the
  // watcher does not send it back.
  void set(std::string text);

  // The watcher's comparison: when nothing is held, or a text that differs
  // in length or in any byte, `text` replaces it and the result is true.
  bool replace_if_changed(const std::string& text);

  // The same for a pasteboard read that began at `generation`: a read that a
  // relay text overtook may hold the text from before it, so it changes
  // nothing and reports nothing (the next pass reads afresh).
  bool replace_if_changed(const std::string& text, std::uint64_t generation);

  // Counts the relay's texts; taken before a pasteboard read begins.
  std::uint64_t generation() const;

  std::optional<std::string> get() const;

 private:
  mutable std::mutex mutex_;
  std::optional<std::string> text_;
  std::uint64_t sets_ = 0;
};

using SharedLastSeen = std::shared_ptr<LastSeen>;

inline SharedLastSeen make_last_seen(std::optional<std::string> text) {
  return std::make_shared<LastSeen>(std::move(text));
}

}  // namespace zov_desktop::clipboard
