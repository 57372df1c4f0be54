#include "protocol/permissions.h"

namespace zov_desktop::protocol {

std::optional<Permissions> Permissions::from_value(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto clipboard = json::bool_member(value, "clipboard");
  if (!clipboard) return std::nullopt;
  const auto file_transfer = json::bool_member(value, "file_transfer");
  if (!file_transfer) return std::nullopt;
  const bool file_manage = json::bool_member(value, "file_manage").value_or(false);
  const auto file_max_mb = json::uint_member(value, "file_max_mb");
  if (!file_max_mb || *file_max_mb < 1 || *file_max_mb > 512) return std::nullopt;
  return Permissions{static_cast<std::uint32_t>(*file_max_mb), *clipboard, *file_transfer, file_manage};
}

}  // namespace zov_desktop::protocol
