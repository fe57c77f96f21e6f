#pragma once

// The callback every step of an import run reports through: called on the
// run's own thread with each new report, never read back.

#include <functional>

#include "rom_manager/import_summary.h"

namespace rom_manager::import {

using ProgressFn = std::function<void(ImportProgress)>;

}  // namespace rom_manager::import
