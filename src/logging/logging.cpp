/*
 * Keeps one spdlog logger per target and sets each one's level from a text filter. A single
 * registry, built on first use, holds the filter, the loggers and the fan-out sink they share. A
 * lookup returns the stored logger or creates one at the level the current filter gives. Replacing
 * the filter also re-levels the loggers already handed out, so callers may keep theirs. Filter and
 * logger map are touched only under the registry's mutex, while the fan-out sink does its own
 * locking.
 */
#include "logging/logging.h"

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/dist_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

namespace logging {
namespace {

struct Filter {
  spdlog::level::level_enum fallback = spdlog::level::err;
  // Longest matching target prefix wins.
  std::vector<std::pair<std::string, spdlog::level::level_enum>> targets;

  spdlog::level::level_enum level_for(std::string_view target) const {
    spdlog::level::level_enum level = fallback;
    size_t best = 0;
    for (const auto& [prefix, lvl] : targets) {
      // A prefix must end at a "::" boundary: "cartvale::audio" covers "cartvale::audio::engine"
      // but not "cartvale::audiobook".
      bool matches = target == prefix ||
                     (target.size() > prefix.size() && target.substr(0, prefix.size()) == prefix &&
                      target.substr(prefix.size(), 2) == "::");
      // With >=, the later of two entries for the same prefix wins.
      if (matches && prefix.size() >= best) {
        best = prefix.size();
        level = lvl;
      }
    }
    return level;
  }
};

// Leaves `out` untouched when the text names no level, so callers must check the result first.
bool parse_level(std::string_view text, spdlog::level::level_enum& out) {
  static const std::pair<std::string_view, spdlog::level::level_enum> names[] = {
      {"error", spdlog::level::err},   {"warn", spdlog::level::warn},
      {"info", spdlog::level::info},   {"debug", spdlog::level::debug},
      {"trace", spdlog::level::trace}, {"off", spdlog::level::off}};
  for (const auto& [name, level] : names) {
    if (text.size() == name.size()) {
      bool same = true;
      // Setting bit 0x20 lower-cases ASCII letters, so "WARN" matches "warn". The equal sizes
      // checked above keep the index inside both strings.
      for (size_t i = 0; i < text.size(); ++i)
        same = same && (text[i] | 0x20) == name[i];
      if (same) {
        out = level;
        return true;
      }
    }
  }
  return false;
}

// "info,cartvale::audio=debug" gives the fallback info and one target at debug. Empty items are
// skipped, and an item whose text after '=' is no level is dropped.
Filter parse_filter(std::string_view text) {
  Filter filter;
  while (!text.empty()) {
    size_t comma = text.find(',');
    std::string_view item = text.substr(0, comma);
    text = comma == std::string_view::npos ? std::string_view{} : text.substr(comma + 1);
    while (!item.empty() && item.front() == ' ') item.remove_prefix(1);
    while (!item.empty() && item.back() == ' ') item.remove_suffix(1);
    if (item.empty()) continue;
    size_t eq = item.find('=');
    spdlog::level::level_enum level;
    if (eq == std::string_view::npos) {
      if (parse_level(item, level)) {
        filter.fallback = level;
      } else {
        // A bare target turns everything on for it.
        filter.targets.emplace_back(std::string(item), spdlog::level::trace);
      }
    } else if (parse_level(item.substr(eq + 1), level)) {
      filter.targets.emplace_back(std::string(item.substr(0, eq)), level);
    }
  }
  return filter;
}

struct Registry {
  std::mutex mutex;
  Filter filter;
  // Every logger writes to this one fan-out sink, which is safe to change while
  // other threads log.
  std::shared_ptr<spdlog::sinks::dist_sink_mt> fanout =
      std::make_shared<spdlog::sinks::dist_sink_mt>();
  spdlog::sink_ptr stderr_sink;
  std::map<std::string, Logger, std::less<>> loggers;

  Registry() {
    // A sink is in place from construction, so messages logged before init() are written too.
    stderr_sink = make_stderr_sink(std::getenv("CARTVALE_LOG_STYLE"));
    fanout->add_sink(stderr_sink);
  }

  static spdlog::sink_ptr make_stderr_sink(const char* style) {
    // An unset or unknown style leaves the choice of colour to spdlog.
    spdlog::color_mode mode = spdlog::color_mode::automatic;
    if (style && std::string_view(style) == "always") mode = spdlog::color_mode::always;
    if (style && std::string_view(style) == "never") mode = spdlog::color_mode::never;
    auto sink = std::make_shared<spdlog::sinks::stderr_color_sink_mt>(mode);
    // The pattern ends its time in a literal Z, so the formatter has to use UTC. Colour covers
    // only the level name.
    sink->set_formatter(std::make_unique<spdlog::pattern_formatter>(
        "[%Y-%m-%dT%H:%M:%S.%eZ %^%l%$ %n] %v", spdlog::pattern_time_type::utc));
    return sink;
  }

  // The caller must hold the mutex, since this walks the map and reads the filter.
  void apply_levels() {
    for (auto& [name, logger] : loggers) logger->set_level(filter.level_for(name));
  }
};

Registry& registry() {
  static Registry* r = new Registry();  // never destroyed: loggers outlive static teardown
  return *r;
}

}  // namespace

Logger get(std::string_view target) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  if (auto it = r.loggers.find(target); it != r.loggers.end()) return it->second;
  auto logger = std::make_shared<spdlog::logger>(std::string(target), r.fanout);
  logger->set_level(r.filter.level_for(target));
  // Warnings and errors are flushed at once, so they are not left in a buffer if the program dies.
  logger->flush_on(spdlog::level::warn);
  r.loggers.emplace(std::string(target), logger);
  return logger;
}

void set_filter(std::string_view text) {
  Registry& r = registry();
  std::lock_guard lock(r.mutex);
  r.filter = parse_filter(text);
  r.apply_levels();
}

void init() {
  Registry& r = registry();
  const char* filter = std::getenv("CARTVALE_LOG");
  std::lock_guard lock(r.mutex);
  r.filter = parse_filter(filter ? filter : "");
  // Only the stderr sink is swapped; sinks from add_sink stay. Removing the old one first keeps a
  // message from being printed twice.
  r.fanout->remove_sink(r.stderr_sink);
  r.stderr_sink = Registry::make_stderr_sink(std::getenv("CARTVALE_LOG_STYLE"));
  r.fanout->add_sink(r.stderr_sink);
  r.apply_levels();
}

void add_sink(spdlog::sink_ptr sink) { registry().fanout->add_sink(std::move(sink)); }

void remove_sink(const spdlog::sink_ptr& sink) { registry().fanout->remove_sink(sink); }

}  // namespace logging
