#pragma once

#include "logging/logging.h"

namespace app {

// The application object's log target, "cartvale::app".
inline const logging::Logger& log() {
  static const logging::Logger logger = logging::get("cartvale::app");
  return logger;
}

}  // namespace app
