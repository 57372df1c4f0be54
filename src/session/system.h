#pragma once
// What the session manager asks of the system, as plain functions so tests
// can stand in for them. Defaults reach the real system.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "files/files.h"
#include "link/items.h"
#include "permissions/missing.h"
#include "protocol/capture.h"
#include "protocol/permissions.h"
#include "runtime/asio.h"
#include "stream/stream.h"

namespace zov_desktop::session {

class Manager;
struct Handover;

struct System {
  std::function<permissions::Missing()> check_permissions;
  std::function<void(const permissions::Missing&)> request_missing;
  std::function<std::string()> model;
  std::function<std::optional<std::string>()> device_name;
  // The system clock in whole Unix seconds, 0 before 1970.
  std::function<std::uint64_t()> now;
  // The online task that a successful redemption starts; session::run when
  // empty. Tests stand in for it to hold the task's control queue.
  std::function<runtime::Async<void>(Manager, Handover)> online_task;
  // A session's streaming thread; stream::Stream::start when empty. Tests
  // start it on a screen of their own.
  std::function<capture::Expected<stream::Started>(const protocol::Capture&, link::OutgoingSender,
                                                   runtime::Sender<stream::StreamEnd>)>
      start_stream;
  // A session's file service; files::Files::for_system when empty.
  std::function<std::optional<files::Files>(const protocol::Permissions&, bool acks, files::ResultSender)> open_files;

  // permissions::check, permissions::request_missing, sysinfo::model,
  // sysinfo::device_name, lockout::unix_now and session::run; the stream
  // and file service members are left to their defaults.
  static System real();
};

}  // namespace zov_desktop::session
