#include "session/active_session.h"

#include <utility>

namespace zov_desktop::session {

SessionClipboard::SessionClipboard(clipboard::SharedLastSeen seen, runtime::Task watcher)
    : last_seen(std::move(seen)), watcher_(std::move(watcher)) {}

SessionClipboard::SessionClipboard(SessionClipboard&& other) noexcept
    : last_seen(std::move(other.last_seen)), watcher_(std::exchange(other.watcher_, runtime::Task())) {}

SessionClipboard::~SessionClipboard() { watcher_.abort(); }

ActiveSession::ActiveSession(stream::Stream s, std::string uid, files::Files f, protocol::Permissions p,
                             std::optional<SessionClipboard> c)
    : stream(std::move(s)), session_uid(std::move(uid)), files(std::move(f)), permissions(p), clipboard(std::move(c)) {}

ActiveSession::ActiveSession(ActiveSession&& other) noexcept = default;

ActiveSession::~ActiveSession() = default;

}  // namespace zov_desktop::session
