// The relay-message handler: dispatch on "t", the relay's end of a session,
// clipboard writes, file requests and the kinds a desktop does not serve.

#include <array>

#include "clipboard/on_pool.h"
#include "log/escape.h"
#include "log/log.h"
#include "platform/clipboard/pasteboard.h"
#include "protocol/capture.h"
#include "protocol/messages.h"
#include "session/blocking_pool.h"
#include "session/online.h"

namespace zov_desktop::session {
namespace {

constexpr std::size_t kMaxClipboardBytes = 65536;

constexpr std::array<std::string_view, 7> kUnsupported = {
    "button", "input.text", "input.block", "cover.set", "media.pause", "app.install", "app.open"};

spdlog::logger& logger() { return log::get("zov_desktop::session"); }

std::string text_of(const json::Value& message, std::string_view key) {
  return std::string(json::text_member(message, key).value_or(""));
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_id(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
  }
  return true;
}

bool unsupported(std::string_view t) {
  for (const auto kind : kUnsupported) {
    if (t == kind) return true;
  }
  return false;
}

}  // namespace

runtime::Async<std::optional<Exit>> Online::handle(json::Value message) {
  const std::string t = text_of(message, "t");

  if (t == "session.start") {
    co_await start_session(std::move(message));
    co_return std::nullopt;
  }

  if (t == "session.end") {
    if (!session || !same_id(text_of(message, "session_uid"), session->session_uid)) co_return std::nullopt;
    auto ended = std::exchange(session, std::nullopt);
    logger().info("session ended: {}", log::escaped(text_of(message, "reason"), 256));
    teardown(std::move(*ended));
    co_return Exit{Exit::Ended{}};
  }

  if (t == "capture.set") {
    if (!session) co_return std::nullopt;
    if (const auto settings = protocol::Capture::from_value(message)) {
      session->stream.send(stream::Command::capture(*settings));
    }
    co_return std::nullopt;
  }

  if (t == "clipboard.set") {
    if (!session) co_return std::nullopt;
    if (!session->permissions.clipboard) {
      json::Value refused = protocol::error("FORBIDDEN", "clipboard is disabled for this session", "clipboard.set");
      co_await send(std::move(refused));
      co_return std::nullopt;
    }
    const auto text = json::text_member(message, "text", kMaxClipboardBytes);
    if (!text || !session->clipboard) co_return std::nullopt;
    std::string copy(*text);
    // Stored before the pasteboard is written, so the watcher does not send
    // the relay's own text back.
    session->clipboard->last_seen->set(copy);
    auto written = clipboard::write_on_pool(blocking_pool(), platform::clipboard::general(),
                                            std::move(copy));
    co_await std::move(written);
    co_return std::nullopt;
  }

  if (t.starts_with("file.")) {
    if (!session) co_return std::nullopt;
    auto replies = session->files.handle(message);
    for (auto& reply : replies) co_await send(std::move(reply));
    co_return std::nullopt;
  }

  if (unsupported(t)) {
    if (session) {
      json::Value refused = protocol::error("UNSUPPORTED", "not supported on a desktop", t);
      co_await send(std::move(refused));
    }
    co_return std::nullopt;
  }

  if (t == "error") {
    logger().info("repeater error {} ref {}", log::escaped(text_of(message, "code"), 128),
                  log::escaped(text_of(message, "ref"), 128));
    co_return std::nullopt;
  }

  logger().debug("ignored {}", log::escaped(t, 64));
  co_return std::nullopt;
}

}  // namespace zov_desktop::session
