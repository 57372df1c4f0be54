#include "app/command_error.h"

namespace zov_desktop::app {
namespace {

struct Writer {
  json::Value operator()(const CommandError::Busy&) const { return {{"error", "busy"}}; }
  json::Value operator()(const CommandError::Locked& l) const { return {{"error", "locked"}, {"until", l.until}}; }
  json::Value operator()(const CommandError::Format&) const { return {{"error", "format"}}; }
  json::Value operator()(const CommandError::Permissions& p) const {
    return {{"error", "permissions"}, {"missing", permissions::to_json(p.missing)}};
  }
};

}  // namespace

json::Value CommandError::to_json() const { return std::visit(Writer{}, value); }

}  // namespace zov_desktop::app
