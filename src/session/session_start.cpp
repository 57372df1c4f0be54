// "session.start": confirmation at the device API and the stream's picture
// size under one deadline, then the file service, the clipboard, the
// acceptance and the status in session.

#include <chrono>

#include "api/api.h"
#include "api/confirm.h"
#include "clipboard/on_pool.h"
#include "clipboard/watch.h"
#include "log/escape.h"
#include "log/log.h"
#include "platform/clipboard/pasteboard.h"
#include "protocol/ids.h"
#include "protocol/messages.h"
#include "runtime/deadline.h"
#include "session/blocking_pool.h"
#include "session/online.h"
#include "session/relay_caps.h"
#include "timing/timing.h"

// GCC 12 takes the frees that it inlines into these coroutines (the
// session's parts, the queue handles) for frees of the coroutine frame and
// reports a mismatched delete; the frame is allocated and freed by Asio's
// own pair.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace zov_desktop::session {
namespace {

// Covers the confirmation and the wait for the picture size together.
constexpr std::chrono::seconds kStartDeadline{27};

spdlog::logger& logger() { return log::get("zov_desktop::session"); }

runtime::Async<api::Result<api::Confirmation>> confirm(const api::Api& api, std::string token,
                                                       std::string session_uid) {
  json::Value body = json::Value::object();
  body["session_uid"] = std::move(session_uid);
  auto answer = co_await api.post(std::string(api::kConfirmPath), std::move(body), std::move(token));
  if (!answer) co_return answer.error();
  co_return api::parse_confirm(answer.value());
}

capture::Expected<stream::Started> start_stream(const System& system, const protocol::Capture& settings,
                                                link::OutgoingSender outgoing,
                                                runtime::Sender<stream::StreamEnd> ends) {
  if (system.start_stream) return system.start_stream(settings, std::move(outgoing), std::move(ends));
  return stream::Stream::start(settings, std::move(outgoing), std::move(ends));
}

std::optional<files::Files> open_files(const System& system, const protocol::Permissions& permissions, bool acks,
                                       files::ResultSender results) {
  if (system.open_files) return system.open_files(permissions, acks, std::move(results));
  return files::Files::for_system(permissions, acks, std::move(results));
}

protocol::Capture capture_settings(const json::Value& message) {
  if (const auto* member = json::member(message, "capture")) {
    if (auto settings = protocol::Capture::from_value(*member)) return *settings;
  }
  return protocol::Capture{};
}

bool file_acks(const json::Value& message) {
  const auto* caps = json::member(message, "relay_caps");
  if (!caps || !caps->is_array()) return relay_supports_file_ack(std::nullopt);
  return relay_supports_file_ack(caps->get<std::vector<json::Value>>());
}

}  // namespace

runtime::Async<void> Online::start_session(json::Value message) {
  const auto uid = json::text_member(message, "session_uid");
  if (!uid || uid->size() != 36 || !protocol::is_uuid(*uid)) {
    logger().warn("session.start without a session_uid");
    co_return;
  }
  const std::string session_uid(*uid);

  if (session) {
    json::Value busy = protocol::session_reject("busy");
    co_await send(std::move(busy));
    co_return;
  }
  if (!enabled) {
    json::Value disabled = protocol::session_reject("disabled");
    co_await send(std::move(disabled));
    co_return;
  }

  json::Value unavailable = protocol::session_reject("capture_unavailable");
  const auto deadline = runtime::deadline_after(timing::scaled(kStartDeadline));

  auto confirmed = co_await runtime::until(deadline, confirm(manager.api(), std::string(desktop_token), session_uid));
  if (!confirmed) {
    co_await send(std::move(unavailable));  // the deadline passed during the call
    co_return;
  }
  if (!confirmed->ok()) {
    logger().warn("confirm: {}", log::escaped(confirmed->error().display()));
    json::Value failed = protocol::session_reject("confirm_failed");
    co_await send(std::move(failed));
    co_return;
  }
  api::Confirmation confirmation = std::move(confirmed->value());

  const protocol::Capture settings = capture_settings(message);
  const System& system = manager.system();
  auto started = start_stream(system, settings, link.outgoing, stream_ends_tx);
  if (!started) {
    logger().warn("capture: {}", log::escaped(started.error().display()));
    co_await send(std::move(unavailable));
    co_return;
  }
  std::optional<stream::Stream> stream_handle(std::move(started.value().stream));
  auto reply_rx = std::move(started.value().reply);
  auto replied = co_await runtime::until(deadline, reply_rx.receive());
  if (!replied) {
    stream_handle.reset();  // Stop, and the thread is let go
    co_await send(std::move(unavailable));
    co_return;
  }
  stream::StartReply reply =
      replied->has_value() ? std::move(**replied)
                           : stream::StartReply(capture::CaptureError::failed("stream thread ended"));
  if (!reply) {
    logger().warn("capture: {}", log::escaped(reply.error().display()));
    stream_handle.reset();
    co_await send(std::move(unavailable));
    co_return;
  }
  const stream::PictureSize size = reply.value();

  auto service = open_files(system, confirmation.permissions, file_acks(message), file_results_tx);
  if (!service) {
    co_await send(std::move(unavailable));
    stream_handle.reset();
    co_return;
  }

  std::optional<SessionClipboard> clip;
  if (confirmation.permissions.clipboard) {
    const auto pool = blocking_pool();
    auto board = platform::clipboard::general();
    // Seeded before the watcher starts: the text already on the pasteboard
    // is not sent to the viewer. A failed read seeds none.
    std::optional<std::string> current = co_await clipboard::read_on_pool(pool, board);
    auto last_seen = clipboard::make_last_seen(std::move(current));
    auto send_text = clipboard::send_into(link.outgoing, &link::Outgoing::text);
    const auto ex = co_await boost::asio::this_coro::executor;
    auto watcher = runtime::spawn(ex, clipboard::watch(pool, board, last_seen, std::move(send_text)),
                                  "clipboard watcher");
    clip.emplace(std::move(last_seen), std::move(watcher));
  }

  json::Value accept = protocol::session_accept(session_uid, size.width, size.height, settings);
  co_await send(std::move(accept));
  stream_handle->send(stream::Command::start());
  manager.set(Status::InSession{confirmation.admin_name});
  session.emplace(std::move(*stream_handle), session_uid, std::move(*service), confirmation.permissions,
                  std::move(clip));
}

}  // namespace zov_desktop::session
