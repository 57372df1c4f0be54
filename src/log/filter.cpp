#include "log/filter.h"

#include <algorithm>
#include <cctype>

namespace zov_desktop::log {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

bool parse_level(std::string_view text, spdlog::level::level_enum& out) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  static constexpr std::pair<std::string_view, spdlog::level::level_enum> names[] = {
      {"trace", spdlog::level::trace}, {"debug", spdlog::level::debug},
      {"info", spdlog::level::info},   {"warn", spdlog::level::warn},
      {"error", spdlog::level::err},   {"off", spdlog::level::off},
  };
  for (const auto& [name, level] : names) {
    if (lower == name) {
      out = level;
      return true;
    }
  }
  return false;
}

// "zov_desktop" covers "zov_desktop" and "zov_desktop::link", not "zov_desktopx".
bool covers(std::string_view prefix, std::string_view target) {
  if (target.substr(0, prefix.size()) != prefix) return false;
  return target.size() == prefix.size() || target.substr(prefix.size(), 2) == "::";
}

}  // namespace

Filter Filter::parse(std::string_view text) {
  Filter filter;
  while (!text.empty()) {
    const auto comma = text.find(',');
    const std::string_view directive = trim(text.substr(0, comma));
    text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
    if (directive.empty()) continue;
    spdlog::level::level_enum level;
    const auto eq = directive.find('=');
    if (eq == std::string_view::npos) {
      if (parse_level(directive, level)) {
        filter.default_ = level;
      } else {
        // A bare target name means everything of that target.
        filter.targets_.emplace_back(std::string(directive), spdlog::level::trace);
      }
      continue;
    }
    const auto target = trim(directive.substr(0, eq));
    if (!target.empty() && parse_level(trim(directive.substr(eq + 1)), level)) {
      filter.targets_.emplace_back(std::string(target), level);
    }
  }
  return filter;
}

spdlog::level::level_enum Filter::level_for(std::string_view target) const {
  std::size_t best = 0;
  auto level = default_;
  for (const auto& [prefix, prefix_level] : targets_) {
    if (prefix.size() >= best && covers(prefix, target)) {
      best = prefix.size();
      level = prefix_level;
    }
  }
  return level;
}

}  // namespace zov_desktop::log
