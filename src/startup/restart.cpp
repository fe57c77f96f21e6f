/*
 * Starts a command detached with a filtered copy of the environment, and falls back to a log entry
 * and a warning box if the spawn fails.
 */
#include "startup/restart.h"

#include <string_view>

#include "logging/logging.h"
#include "process/spawn.h"
#include "product/product.h"
#include "startup/message_box.h"

extern char** environ;

namespace startup {

std::vector<std::string> restart_environment(const app::RestartCommand& command,
                                             const std::vector<std::string>& environment) {
  std::vector<std::string> dropped = command.unset_env;
  for (const char* name : {"APPDIR", "APPIMAGE", "ARGV0"}) dropped.emplace_back(name);
  std::vector<std::string> kept;
  for (const std::string& item : environment) {
    // Without an '=' find gives npos and the whole item counts as the name. Names must match in
    // full: "APPDIR=/x" is dropped, "APPDIR_OLD=/x" is kept.
    const std::string_view name = std::string_view(item).substr(0, item.find('='));
    bool drop = false;
    for (const std::string& d : dropped) drop = drop || name == d;
    if (!drop) kept.push_back(item);
  }
  return kept;
}

void restart(const app::RestartCommand& command) {
  std::vector<std::string> current;
  for (char** entry = environ; entry != nullptr && *entry != nullptr; ++entry) {
    current.emplace_back(*entry);
  }
  // The program goes first, as argv[0], with the command's arguments after it.
  std::vector<std::string> argv{command.program};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  auto started = process::spawn_detached(argv, restart_environment(command, current));
  if (started) return;
  logging::get("cartvale")->error("Could not restart: {}", started.error().message);
  message_box::show(message_box::Level::Warning, product::NAME,
                    "Update installed. Open the app again to continue.");
}

}  // namespace startup
