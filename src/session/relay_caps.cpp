#include "session/relay_caps.h"

namespace zov_desktop::session {

bool relay_supports_file_ack(const std::optional<std::vector<json::Value>>& caps) {
  if (!caps) return false;
  for (const auto& cap : *caps) {
    if (cap.is_string() && cap.get_ref<const std::string&>() == "file_ack") return true;
  }
  return false;
}

}  // namespace zov_desktop::session
