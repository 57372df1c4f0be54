#pragma once
// The logging facade: one console logger on standard error, one named logger
// per target (the module path, such as "zov_desktop::link"), all writing
// through one shared sink.

#include <memory>
#include <string_view>

#include <spdlog/logger.h>

namespace zov_desktop::log {

// Installs the console sink once, with the level filter from ZOV_LOG
// (default "info"; per-target levels such as "info,zov_desktop::link=debug")
// and the colour choice from ZOV_LOG_STYLE ("never", "always", otherwise
// automatic). Later calls do nothing.
void init();

// The logger of one target; created on first use, lives for the process.
// Usable before init(): records then go nowhere.
spdlog::logger& get(std::string_view target);

// Re-reads the level of every target from a filter text in ZOV_LOG's syntax.
void set_filter(std::string_view filter);

// Extra sinks, for tests that read what was logged.
void add_sink(std::shared_ptr<spdlog::sinks::sink> sink);
void remove_sink(const std::shared_ptr<spdlog::sinks::sink>& sink);

}  // namespace zov_desktop::log
