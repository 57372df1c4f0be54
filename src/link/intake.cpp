#include "link/intake.h"

namespace zov_desktop::link {

std::string_view warning(TextRefusal refusal) {
  return refusal == TextRefusal::Oversized ? "oversized text frame ignored" : "invalid text frame ignored";
}

std::variant<json::Value, TextRefusal> take_text(std::string_view text) {
  if (text.size() > kTextLimit) return TextRefusal::Oversized;
  auto value = json::parse(text);
  if (!value || !value->is_object()) return TextRefusal::Invalid;
  const auto t = value->find("t");
  if (t == value->end() || !t->is_string()) return TextRefusal::Invalid;
  return std::move(*value);
}

}  // namespace zov_desktop::link
