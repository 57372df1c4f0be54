#pragma once
// The pasteboard on X11: the CLIPBOARD selection, served by a dedicated
// thread ("zov-clipboard") with its own connection and a hidden window.
//
// Reading asks the owner for UTF8_STRING (then STRING, as Latin-1), takes
// long texts in pieces (INCR) and gives none when the owner does not answer
// within about 2 seconds, when the whole read takes more than about 10
// seconds from the request, or when the text passes 16 MiB. No owner, or no text form, is none; an empty
// UTF8_STRING is an empty text. While we own the selection, our own text is
// the answer.
//
// Writing takes the selection and answers TARGETS, UTF8_STRING, STRING and
// TEXT (long texts in pieces) until another client takes it. X11 keeps a
// text only as long as its owner, so keep one pasteboard for the process.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard/pasteboard.h"

namespace zov_desktop::platform::clipboard::x11 {

class X11Pasteboard final : public Pasteboard {
 public:
  // Connects to `display` (empty: the DISPLAY variable) and starts the
  // thread; null when the display cannot be opened.
  static std::shared_ptr<X11Pasteboard> open(const std::string& display = {});

  ~X11Pasteboard() override;
  X11Pasteboard(const X11Pasteboard&) = delete;
  X11Pasteboard& operator=(const X11Pasteboard&) = delete;

  std::optional<std::string> read_string() override;
  bool write_string(std::string_view text) override;

  // The connection to the display server has failed; every read then gives
  // none and every write fails.
  bool broken() const;

  struct Worker;

 private:
  explicit X11Pasteboard(std::unique_ptr<Worker> worker);
  std::unique_ptr<Worker> worker_;
};

}  // namespace zov_desktop::platform::clipboard::x11
