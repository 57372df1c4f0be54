#include "platform/permissions/x11/machine_info.h"

#include <fstream>

namespace zov_desktop::platform::permissions::x11 {
namespace {

constexpr std::size_t kMaxFileBytes = 64 * 1024;

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return s;
}

// One value in shell style: quotes removed, backslash escapes resolved,
// blanks after the last quoted or escaped character dropped.
std::string unquote(std::string_view raw) {
  std::string out;
  std::size_t keep = 0;  // characters of `out` that trailing-blank removal must keep
  enum { Plain, Double, Single } state = Plain;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    const char c = raw[i];
    switch (state) {
      case Plain:
        if (c == '"') {
          state = Double;
        } else if (c == '\'') {
          state = Single;
        } else if (c == '\\' && i + 1 < raw.size()) {
          out += raw[++i];
          keep = out.size();
        } else {
          out += c;
          if (!is_blank(c)) keep = out.size();
        }
        break;
      case Double:
        if (c == '"') {
          state = Plain;
          keep = out.size();
        } else if (c == '\\' && i + 1 < raw.size() &&
                   (raw[i + 1] == '"' || raw[i + 1] == '\\' || raw[i + 1] == '$' || raw[i + 1] == '`')) {
          out += raw[++i];
        } else {
          out += c;
        }
        break;
      case Single:
        if (c == '\'') {
          state = Plain;
          keep = out.size();
        } else {
          out += c;
        }
        break;
    }
  }
  if (state == Plain) out.resize(keep);
  return out;
}

}  // namespace

std::optional<std::string> pretty_hostname(std::string_view text) {
  std::optional<std::string> found;
  while (!text.empty()) {
    const auto nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text.remove_prefix(nl == std::string_view::npos ? text.size() : nl + 1);
    line = trim_blanks(line);
    if (line.empty() || line.front() == '#' || line.front() == ';') continue;
    const auto eq = line.find('=');
    if (eq == std::string_view::npos || trim_blanks(line.substr(0, eq)) != "PRETTY_HOSTNAME") continue;
    std::string value = unquote(trim_blanks(line.substr(eq + 1)));
    if (value.empty()) {
      found.reset();
    } else {
      found = std::move(value);
    }
  }
  return found;
}

std::optional<std::string> read_pretty_hostname(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::string text(kMaxFileBytes, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  text.resize(static_cast<std::size_t>(in.gcount()));
  return pretty_hostname(text);
}

}  // namespace zov_desktop::platform::permissions::x11
