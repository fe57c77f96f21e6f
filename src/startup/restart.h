#pragma once

// Starting the program again after an installed update, once the old copy
// has released the collection lock. The child is not waited for and
// outlives us.

#include <string>
#include <vector>

#include "app/app.h"

namespace startup {

// `environment` ("NAME=value" items) without the variables the command
// drops; an AppImage's own APPDIR, APPIMAGE and ARGV0 never reach the new
// copy.
std::vector<std::string> restart_environment(const app::RestartCommand& command,
                                             const std::vector<std::string>& environment);

// Starts the command with this process's environment so reduced. A failure
// is logged ("Could not restart: {}") and the user told in a warning box
// that the update is installed.
void restart(const app::RestartCommand& command);

}  // namespace startup
