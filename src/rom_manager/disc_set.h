#pragma once

// Multi-disc sets: disc-number tags in file names, the grouping key of a set,
// whether a .bin or .mdf is only a neighbouring sheet's track, and the
// playlist of a set. `MultiDiscInfo` itself is declared in rom_manager/mod.h.

#include "rom_manager/mod.h"

namespace rom_manager::disc_set {}  // namespace rom_manager::disc_set
