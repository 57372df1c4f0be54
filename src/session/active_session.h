#pragma once
// The running support session that a successful session start puts into
// the online state's slot. Only its id is known here; the session start
// adds the stream, the file service and the clipboard part.

#include <string>

namespace zov_desktop::session {

struct ActiveSession {
  std::string session_uid;
};

}  // namespace zov_desktop::session
