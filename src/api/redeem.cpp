#include "api/redeem.h"

namespace zov_desktop::api {
namespace {

// U+2010..U+2015 are E2 80 90..95 in UTF-8.
bool dash_at(std::string_view s, std::size_t i) {
  return i + 2 < s.size() && static_cast<unsigned char>(s[i]) == 0xE2 && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
         static_cast<unsigned char>(s[i + 2]) >= 0x90 && static_cast<unsigned char>(s[i + 2]) <= 0x95;
}

// The length of the Unicode White_Space character encoded at `i`, 0 when
// there is none: every byte of the sequence must be present and exactly one
// of the listed characters' (a text may end inside a sequence).
std::size_t white_space_len(std::string_view s, std::size_t i) {
  const std::size_t left = s.size() - i;
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned c = b(0);
  if ((c >= 0x09 && c <= 0x0D) || c == 0x20) return 1;
  if (left < 2) return 0;
  if (c == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
  if (left < 3) return 0;
  if (c == 0xE1 && b(1) == 0x9A && b(2) == 0x80) return 3;  // U+1680
  if (c == 0xE2 && b(1) == 0x80 && ((b(2) >= 0x80 && b(2) <= 0x8A) || b(2) == 0xA8 || b(2) == 0xA9 || b(2) == 0xAF)) {
    return 3;  // U+2000..U+200A, U+2028, U+2029, U+202F
  }
  if (c == 0xE2 && b(1) == 0x81 && b(2) == 0x9F) return 3;  // U+205F
  if (c == 0xE3 && b(1) == 0x80 && b(2) == 0x80) return 3;  // U+3000
  return 0;
}

std::string trim_white_space(std::string_view s) {
  std::size_t start = 0;
  while (start < s.size()) {
    const auto n = white_space_len(s, start);
    if (n == 0) break;
    start += n;
  }
  // Scan forward keeping the end of the last character that is not white space.
  std::size_t end = start;
  for (std::size_t i = start; i < s.size();) {
    const auto n = white_space_len(s, i);
    if (n) {
      i += n;
    } else {
      ++i;
      while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) ++i;
      end = i;
    }
  }
  return std::string(s.substr(start, end - start));
}

}  // namespace

std::optional<std::string> normalize_code(std::string_view code) {
  std::string kept;
  for (std::size_t i = 0; i < code.size();) {
    if (code[i] == ' ' || code[i] == '-') {
      ++i;
    } else if (dash_at(code, i)) {
      i += 3;
    } else {
      kept += code[i++];
    }
  }
  if (kept.size() != 9) return std::nullopt;
  for (const char c : kept) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  return kept;
}

json::Value redeem_body(std::string_view code, std::string_view model, const std::optional<std::string>& device_name) {
  json::Value body{{"code", code}, {"model", model}, {"zov_version", kAgentVersion}};
  if (device_name) {
    auto trimmed = trim_white_space(*device_name);
    if (!trimmed.empty()) body["device_name"] = std::move(trimmed);
  }
  return body;
}

std::optional<std::string> str_member(const json::Value& value, std::string_view name) {
  const auto text = json::text_member(value, name);
  if (!text) return std::nullopt;
  return std::string(*text);
}

}  // namespace zov_desktop::api
