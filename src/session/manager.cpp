#include "session/manager.h"

#include <utility>

#include "session/manager_shared.h"

namespace zov_desktop::session {
Manager::Manager(flavor::Flavor flavor, std::filesystem::path data_folder, std::shared_ptr<StatusSink> sink,
                 System system)
    : Manager(api::Api(flavor), std::move(data_folder), std::move(sink), std::move(system)) {}

Manager::Manager(api::Api api, std::filesystem::path data_folder, std::shared_ptr<StatusSink> sink, System system)
    : api_(std::move(api)),
      lockout_path_(std::move(data_folder) / lockout::kFileName),
      shared_(std::make_shared<Shared>()),
      sink_(std::move(sink)),
      system_(std::move(system)) {
  shared_->lockout = lockout::Lockout::load(lockout_path_);
  const auto now = system_.now();
  shared_->status = Status::Idle{std::nullopt, current_lock(shared_->lockout, lockout_path_, now), system_.check_permissions()};
}

Status Manager::status() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->status;
}

std::uint64_t Manager::store(Status status) {
  std::lock_guard lock(shared_->mutex);
  shared_->status = std::move(status);
  return ++shared_->stored;
}

void Manager::report(std::uint64_t seq, const Status& status) {
  std::lock_guard lock(shared_->report_mutex);
  if (seq <= shared_->reported) return;  // overtaken by a newer status already reported
  shared_->reported = seq;
  sink_->status(status);
}

void Manager::set(Status status) {
  const auto seq = store(status);
  report(seq, status);
}

Status Manager::fresh_idle(std::optional<std::string> notice, std::optional<std::uint64_t> lock_end) const {
  return Status::Idle{std::move(notice), lock_end, system_.check_permissions()};
}

void Manager::set_idle(std::optional<std::string> notice) {
  std::optional<std::uint64_t> lock_end;
  {
    std::optional<ControlSender> control;
    std::lock_guard lock(shared_->mutex);
    control = std::exchange(shared_->control, std::nullopt);
    lock_end = current_lock(shared_->lockout, lockout_path_, system_.now());
    // `control` is dropped here, closing the online task's queue before the
    // idle status is stored.
  }
  set(fresh_idle(std::move(notice), lock_end));
}

void Manager::stop() {
  std::lock_guard lock(shared_->mutex);
  if (shared_->control) shared_->control->try_send(Control{});
}

void Manager::refresh_missing() {
  const auto missing = system_.check_permissions();
  Status copy;
  std::uint64_t seq;
  {
    std::lock_guard lock(shared_->mutex);
    auto* idle = std::get_if<Status::Idle>(&shared_->status.value);
    if (!idle) return;
    idle->missing = missing;
    copy = shared_->status;
    seq = ++shared_->stored;
  }
  report(seq, copy);
}

}  // namespace zov_desktop::session
