#include "permissions/missing.h"

#include <string>

namespace zov_desktop::permissions {

json::Value to_json(const Missing& missing) {
  json::Value out = json::Value::object();
  for (const auto& field : kMissingFields) out[std::string(field.name)] = missing.*field.flag;
  return out;
}

}  // namespace zov_desktop::permissions
