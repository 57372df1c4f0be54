#include "protocol/capture.h"

namespace zov_desktop::protocol {
namespace {

std::optional<std::uint32_t> in_range(const json::Value& object, std::string_view key, std::uint64_t lo,
                                      std::uint64_t hi) {
  const auto v = json::uint_member(object, key);
  if (!v || *v < lo || *v > hi) return std::nullopt;
  return static_cast<std::uint32_t>(*v);
}

}  // namespace

std::optional<Capture> Capture::from_value(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  const auto color = json::text_member(value, "color");
  if (!color || (*color != "full" && *color != "gray")) return std::nullopt;
  const auto fps = in_range(value, "max_fps", 1, 30);
  if (!fps) return std::nullopt;
  const auto long_side = in_range(value, "max_long_side", 480, 1920);
  if (!long_side) return std::nullopt;
  const auto quality = in_range(value, "jpeg_quality", 1, 9);
  if (!quality) return std::nullopt;
  return Capture{*fps, *long_side, *color == "gray" ? Color::Gray : Color::Full, *quality};
}

json::Value Capture::to_value() const {
  return json::Value{{"max_fps", max_fps},
                     {"max_long_side", max_long_side},
                     {"color", color == Color::Gray ? "gray" : "full"},
                     {"jpeg_quality", jpeg_quality}};
}

}  // namespace zov_desktop::protocol
