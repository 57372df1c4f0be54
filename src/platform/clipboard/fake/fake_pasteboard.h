#pragma once
// An in-memory pasteboard for tests: holds a text, a non-text item (a
// picture) or nothing; can act as if there were no pasteboard at all, and
// can make every read take a while. Safe to use from several threads.

#include <chrono>
#include <mutex>
#include <optional>
#include <string>

#include "platform/clipboard/pasteboard.h"

namespace zov_desktop::platform::clipboard::fake {

class FakePasteboard final : public Pasteboard {
 public:
  std::optional<std::string> read_string() override;
  bool write_string(std::string_view text) override;

  // What a local user does: copy a text, copy a picture, clear the clipboard.
  void copy_text(std::string text);
  void copy_picture();
  void clear();

  // No pasteboard: reads give none and writes fail until switched back.
  void set_missing(bool missing);

  // Every read throws (a broken platform call) until switched back.
  void set_reads_throw(bool fail);

  // Every read sleeps this long before it looks (real time, not scaled).
  void set_read_delay(std::chrono::milliseconds delay);

  // The text now held (none for a picture or nothing).
  std::optional<std::string> text() const;

  int reads() const;   // reads finished
  int writes() const;  // successful writes
  // The most reads that ever ran at the same time.
  int most_reads_at_once() const;

 private:
  enum class Item { Nothing, Text, Picture };

  mutable std::mutex mutex_;
  Item item_ = Item::Nothing;
  std::string text_;
  bool missing_ = false;
  bool reads_throw_ = false;
  std::chrono::milliseconds read_delay_{0};
  int reads_ = 0;
  int reads_running_ = 0;
  int most_reads_at_once_ = 0;
  int writes_ = 0;
};

}  // namespace zov_desktop::platform::clipboard::fake
