#pragma once
// What the agent needs of the desktop's pasteboard: its plain text, read and
// replaced through one accessor. Both operations block (a slow or absent
// owner, a round trip to the display server), so callers run them on the
// runtime's blocking pool.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zov_desktop::platform::clipboard {

class Pasteboard {
 public:
  virtual ~Pasteboard() = default;

  // The plain text (UTF-8) of the first item that has one; none when there is
  // no pasteboard or no text on it (a picture only, an emptied clipboard). An
  // empty text is a text.
  virtual std::optional<std::string> read_string() = 0;

  // Clears the pasteboard and writes `text` as its one plain string; false
  // when there is no pasteboard or the write failed.
  virtual bool write_string(std::string_view text) = 0;
};

// The process's general pasteboard, installed once at start-up and kept for
// the whole process (on X11 the text lives only as long as its owner). Null
// when none was installed: reads then give none and writes are dropped.
std::shared_ptr<Pasteboard> general();
void set_general(std::shared_ptr<Pasteboard> board);

}  // namespace zov_desktop::platform::clipboard
