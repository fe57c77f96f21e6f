#pragma once

// The logging facade: one spdlog logger per target ("cartvale::paths",
// "cartvale::audio::engine"), all writing to standard error.
//
// CARTVALE_LOG holds the level filter in the usual "default,target=level" form
// (for example "info,cartvale::audio::engine=debug"); a target filter applies
// to the target and everything below it. Without a filter only errors are
// written. CARTVALE_LOG_STYLE chooses colour: "always", "never" or "auto".

#include <spdlog/logger.h>

#include <memory>
#include <string_view>

namespace logging {

using Logger = std::shared_ptr<spdlog::logger>;

// The logger of a target. Cheap after the first call for that target; keep the
// result in a function-local static at hot call sites.
Logger get(std::string_view target);

// Re-reads CARTVALE_LOG and CARTVALE_LOG_STYLE and applies them to every
// logger, existing and future. The program calls it once at start-up.
void init();

// Applies a filter text directly (the CARTVALE_LOG syntax).
void set_filter(std::string_view filter);

// Extra sinks, for tests that check what was logged.
void add_sink(spdlog::sink_ptr sink);
void remove_sink(const spdlog::sink_ptr& sink);

}  // namespace logging

// Declares the file's log target: `log()` then returns its logger. Written once
// at namespace scope near the top of a .cpp file, inside its namespace:
//   CARTVALE_LOG_TARGET("cartvale::rom_manager")
#define CARTVALE_LOG_TARGET(target)                                 \
  namespace {                                                       \
  [[maybe_unused]] const ::logging::Logger& log() {                 \
    static const ::logging::Logger logger = ::logging::get(target); \
    return logger;                                                  \
  }                                                                 \
  }
