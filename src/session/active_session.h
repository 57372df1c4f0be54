#pragma once
// The running support session that a successful session start puts into
// the online state's slot. Dropping it stops what it holds: the stream
// handle sends Stop and lets its thread go, the file service closes its
// files, the clipboard watcher is aborted.

#include <optional>
#include <string>

#include "clipboard/last_seen.h"
#include "files/files.h"
#include "protocol/permissions.h"
#include "runtime/task.h"
#include "stream/stream.h"

namespace zov_desktop::session {

// The clipboard part of a session whose permissions allow the clipboard:
// the last-seen text shared with the watcher, and the watcher, aborted when
// the part goes.
class SessionClipboard {
 public:
  SessionClipboard(clipboard::SharedLastSeen last_seen, runtime::Task watcher);
  SessionClipboard(SessionClipboard&& other) noexcept;
  SessionClipboard& operator=(SessionClipboard&&) = delete;
  SessionClipboard(const SessionClipboard&) = delete;
  ~SessionClipboard();

  clipboard::SharedLastSeen last_seen;

 private:
  runtime::Task watcher_;
};

// Construction, move and destruction are out of line: inlined into the
// coroutines that hold a session, GCC 12 mistakes their frees for the
// coroutine frame's (-Wmismatched-new-delete).
struct ActiveSession {
  ActiveSession(stream::Stream stream, std::string session_uid, files::Files files, protocol::Permissions permissions,
                std::optional<SessionClipboard> clipboard);
  ActiveSession(ActiveSession&& other) noexcept;
  ActiveSession& operator=(ActiveSession&&) = delete;
  ~ActiveSession();

  stream::Stream stream;
  std::string session_uid;  // as received in "session.start"
  files::Files files;
  protocol::Permissions permissions;
  std::optional<SessionClipboard> clipboard;  // only when the clipboard is allowed
};

}  // namespace zov_desktop::session
