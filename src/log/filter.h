#pragma once
// The level filter in ZOV_LOG's syntax: comma-separated directives, each
// either a bare level (the default for every target) or "target=level".
// A target directive also covers the targets below it ("zov_desktop=debug"
// covers "zov_desktop::link"); the longest matching one wins.

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <spdlog/common.h>

namespace zov_desktop::log {

class Filter {
 public:
  // Directives that do not parse are skipped; an empty text means "info".
  static Filter parse(std::string_view text);

  spdlog::level::level_enum level_for(std::string_view target) const;

 private:
  spdlog::level::level_enum default_ = spdlog::level::info;
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets_;
};

}  // namespace zov_desktop::log
