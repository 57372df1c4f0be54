// The page command `redeem`: checks the typed code, redeems it at the device
// API and, on success, starts the online task.

#include <string>

#include "api/redeem.h"
#include "app/command_error.h"
#include "log/escape.h"
#include "log/log.h"
#include "runtime/finally.h"
#include "runtime/task.h"
#include "session/manager.h"
#include "session/manager_shared.h"
#include "session/redeem_answer.h"
#include "session/run.h"

namespace zov_desktop::session {
namespace {

spdlog::logger& logger() { return log::get("zov_desktop::session"); }

json::Value answer(app::CommandError error) { return error.to_json(); }

}  // namespace

runtime::Async<json::Value> Manager::redeem(std::string code) {
  // Busy test, lock test and the claim of the redemption in one hold of the
  // mutex: a second call arriving before the status shows redeeming answers
  // busy, so only one code is ever posted.
  {
    std::lock_guard lock(shared_->mutex);
    if (!shared_->status.is_idle() || shared_->redeeming) co_return answer({app::CommandError::Busy{}});
    if (const auto until = current_lock(shared_->lockout, lockout_path_, system_.now())) {
      co_return answer({app::CommandError::Locked{*until}});
    }
    shared_->redeeming = true;
  }
  const auto shared = shared_;
  runtime::Finally release([shared] {
    std::lock_guard lock(shared->mutex);
    shared->redeeming = false;
  });

  const auto digits = api::normalize_code(code);
  if (!digits) co_return answer({app::CommandError::Format{}});

  const auto missing = system_.check_permissions();
  if (missing.screen_recording || missing.accessibility) {
    system_.request_missing(missing);
    set_idle("permissions");
    co_return answer({app::CommandError::Permissions{missing}});
  }

  set(Status::Redeeming{});
  // Whatever throws from here on (the HTTPS call's set-up when resources
  // run out, for example) ends as a network failure: a status left at
  // redeeming would answer every later code "busy", and the page's call
  // would never be answered.
  std::string failure;
  try {
    co_return co_await redeem_posted(*digits);
  } catch (const std::exception& error) {
    failure = error.what();
  } catch (...) {
    failure = "unknown failure";
  }
  logger().warn("redeem: {}", log::escaped(failure));
  set_idle("network");
  co_return json::Value();
}

runtime::Async<json::Value> Manager::redeem_posted(std::string digits) {
  const std::string model = system_.model();
  const auto body = api::redeem_body(digits, model, system_.device_name());
  auto result = co_await api_.post(std::string(api::kRedeemPath), body, std::nullopt);

  api::Result<RedeemAnswer> checked =
      result ? check_redeem_answer(result.value(), api_.flavor()) : api::Result<RedeemAnswer>(result.error());
  if (!checked) {
    const auto& error = checked.error();
    switch (error.kind()) {
      case api::ApiError::Kind::Refused: {
        logger().info("redeem refused: {}", log::escaped(error.text(), 64));
        {
          std::lock_guard lock(shared_->mutex);
          shared_->lockout.refuse(system_.now());
          shared_->lockout.save(lockout_path_);
        }
        set_idle("code_invalid");
        break;
      }
      case api::ApiError::Kind::Network:
        logger().warn("redeem: {}", log::escaped(error.text()));
        set_idle("network");
        break;
      case api::ApiError::Kind::BadAnswer:
        logger().warn("redeem: bad {}", error.text());
        set_idle("server");
        break;
    }
    co_return json::Value();
  }

  auto& ok = checked.value();
  {
    std::lock_guard lock(shared_->mutex);
    shared_->lockout.succeed();
    shared_->lockout.save(lockout_path_);
  }
  auto [sender, receiver] = runtime::unbounded<Control>();
  {
    std::optional<ControlSender> old;
    std::lock_guard lock(shared_->mutex);
    old = std::exchange(shared_->control, std::move(sender));
  }
  Handover handover{std::move(ok.ticket), std::move(ok.desktop_token), std::move(ok.relay_url),
                    std::move(ok.staff_name), model, std::move(receiver)};
  // The executor and the task body are named before spawning: GCC 12
  // destroys temporaries built inside a co_await expression twice.
  auto ex = co_await runtime::asio::this_coro::executor;
  auto online = system_.online_task ? system_.online_task(*this, std::move(handover)) : run(*this, std::move(handover));
  runtime::spawn(ex, std::move(online), "online");
  co_return json::Value();
}

}  // namespace zov_desktop::session
