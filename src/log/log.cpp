#include "log/log.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>

#include <spdlog/sinks/ansicolor_sink.h>
#include <spdlog/sinks/dist_sink.h>

#include "log/filter.h"

namespace zov_desktop::log {
namespace {

struct Registry {
  std::mutex mutex;
  // Every logger writes to this one sink; the console and test sinks hang below it.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> sink = std::make_shared<spdlog::sinks::dist_sink_mt>();
  std::map<std::string, std::shared_ptr<spdlog::logger>, std::less<>> loggers;
  Filter filter = Filter::parse("");
  bool initialized = false;
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers may log during exit
  return *r;
}

spdlog::color_mode color_mode_from(const char* style) {
  const std::string_view s = style ? style : "";
  if (s == "never") return spdlog::color_mode::never;
  if (s == "always") return spdlog::color_mode::always;
  return spdlog::color_mode::automatic;
}

}  // namespace

void init() {
  auto& r = registry();
  {
    std::lock_guard lock(r.mutex);
    if (r.initialized) return;
    r.initialized = true;
  }
  auto console = std::make_shared<spdlog::sinks::ansicolor_stderr_sink_mt>(
      color_mode_from(std::getenv("ZOV_LOG_STYLE")));
  console->set_pattern("%Y-%m-%dT%H:%M:%S.%e %^%-5l%$ %n: %v");
  r.sink->add_sink(console);
  const char* filter = std::getenv("ZOV_LOG");
  set_filter(filter ? filter : "");
}

spdlog::logger& get(std::string_view target) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  auto it = r.loggers.find(target);
  if (it == r.loggers.end()) {
    auto logger = std::make_shared<spdlog::logger>(std::string(target), r.sink);
    logger->set_level(r.filter.level_for(target));
    logger->flush_on(spdlog::level::trace);
    it = r.loggers.emplace(std::string(target), std::move(logger)).first;
  }
  return *it->second;
}

void set_filter(std::string_view filter) {
  auto& r = registry();
  std::lock_guard lock(r.mutex);
  r.filter = Filter::parse(filter);
  for (auto& [name, logger] : r.loggers) logger->set_level(r.filter.level_for(name));
}

void add_sink(std::shared_ptr<spdlog::sinks::sink> sink) { registry().sink->add_sink(std::move(sink)); }

void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink) { registry().sink->remove_sink(sink); }

}  // namespace zov_desktop::log
