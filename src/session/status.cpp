#include "session/status.h"

#include "json/json.h"

namespace zov_desktop::session {
namespace {

std::string quoted(const std::string& text) { return json::write(json::Value(text)); }

struct Writer {
  std::string operator()(const Status::Idle& s) const {
    std::string out = R"({"state":"idle","notice":)";
    out += s.notice ? quoted(*s.notice) : "null";
    out += R"(,"locked_until":)";
    out += s.locked_until ? std::to_string(*s.locked_until) : "null";
    out += R"(,"missing":{)";
    bool first = true;
    for (const auto& field : permissions::kMissingFields) {
      if (!first) out += ',';
      first = false;
      out += '"';
      out += field.name;
      out += "\":";
      out += s.missing.*field.flag ? "true" : "false";
    }
    out += "}}";
    return out;
  }
  std::string operator()(const Status::Redeeming&) const { return R"({"state":"redeeming"})"; }
  std::string operator()(const Status::Connecting& s) const {
    return R"({"state":"connecting","staff_name":)" + quoted(s.staff_name) + "}";
  }
  std::string operator()(const Status::Online& s) const {
    return R"({"state":"online","staff_name":)" + quoted(s.staff_name) + "}";
  }
  std::string operator()(const Status::InSession& s) const {
    return R"({"state":"in_session","admin_name":)" + quoted(s.admin_name) + "}";
  }
};

}  // namespace

std::string Status::to_json() const { return std::visit(Writer{}, value); }

}  // namespace zov_desktop::session
