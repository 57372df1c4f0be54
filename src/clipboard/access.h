#pragma once
// Reading and writing the pasteboard's plain text. Both block: run them on
// the runtime's blocking pool.

#include <optional>
#include <string>
#include <string_view>

#include "platform/clipboard/pasteboard.h"

namespace zov_desktop::clipboard {

// The pasteboard's plain text; none when there is no pasteboard (null) or
// no text on it.
std::optional<std::string> read(platform::clipboard::Pasteboard* board);

// Replaces the pasteboard's contents with `text`. Without a pasteboard the
// text is dropped; a failed write is ignored.
void write(platform::clipboard::Pasteboard* board, std::string_view text);

// The same on the process's general pasteboard.
std::optional<std::string> read();
void write(std::string_view text);

}  // namespace zov_desktop::clipboard
