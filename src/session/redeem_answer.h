#pragma once
// The redeem answer's "data": each member checked for presence and type in
// table order ("desktop_uid", "ticket", "desktop_token", "repeater_url"),
// then for content in the same order; the first failure makes the whole
// answer a bad answer naming that member. "staff_name" never fails.

#include <string>

#include "api/error.h"
#include "flavor/flavor.h"
#include "json/json.h"

namespace zov_desktop::session {

struct RedeemAnswer {
  std::string ticket;
  std::string desktop_token;
  std::string relay_url;   // as received
  std::string staff_name;  // cleaned; empty when absent or not a text
};

api::Result<RedeemAnswer> check_redeem_answer(const json::Value& data, flavor::Flavor flavor);

}  // namespace zov_desktop::session
