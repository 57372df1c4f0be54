#pragma once
// The session manager: the one piece of state the whole agent shares. It
// holds the status the pages show, the in-memory lockout and the stop channel
// of the running online task, all behind one mutex, and reports every status
// change to the sink.
//
// Copies share everything (status, lockout, control slot, sink, the device
// API client); the redemption runs on one copy and the online task owns
// another. Usable from any thread. Nothing here fails.

#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "api/api.h"
#include "flavor/flavor.h"
#include "json/json.h"
#include "lockout/lockout.h"
#include "runtime/asio.h"
#include "session/control.h"
#include "session/status.h"
#include "session/status_sink.h"
#include "session/system.h"

namespace zov_desktop::runtime {
class Runtime;
}

namespace zov_desktop::session {

class Manager {
 public:
  // Loads the lockout from `data_folder`/"code-attempts.json", takes the
  // first idle status (a stored lock end shown only while later than now)
  // and builds the device API client. Does not call the sink.
  Manager(flavor::Flavor flavor, std::filesystem::path data_folder, std::shared_ptr<StatusSink> sink,
          System system = System::real());

  // Tests: the same with a device API client of their own.
  Manager(api::Api api, std::filesystem::path data_folder, std::shared_ptr<StatusSink> sink, System system);

  Status status() const;

  // Stores `status` and reports it.
  void set(Status status);

  // Drops the control sender (a running online task sees its queue close),
  // then stores and reports a fresh idle status with `notice`.
  void set_idle(std::optional<std::string> notice);

  // Sends one stop request to the running online task; nothing without one.
  void stop();

  // When idle, stores the status again with fresh permission flags and
  // reports it (even when nothing changed).
  void refresh_missing();

  // The page command `redeem`: null, or the command error object. Runs on the
  // runtime; on success starts the online task there.
  runtime::Async<json::Value> redeem(std::string code);

  const api::Api& api() const { return api_; }
  const std::filesystem::path& lockout_path() const { return lockout_path_; }
  const System& system() const { return system_; }

 private:
  struct Shared;
  struct Claim;

  // Stores `status` under the mutex; `report` delivers it unless a newer
  // stored status has been reported already.
  // The redemption from the post on, once the status shows redeeming.
  runtime::Async<json::Value> redeem_posted(std::string digits);

  std::uint64_t store(Status status);
  void report(std::uint64_t seq, const Status& status);
  Status fresh_idle(std::optional<std::string> notice, std::optional<std::uint64_t> lock_end) const;

  api::Api api_;
  std::filesystem::path lockout_path_;
  std::shared_ptr<Shared> shared_;
  std::shared_ptr<StatusSink> sink_;
  System system_;
};

}  // namespace zov_desktop::session
