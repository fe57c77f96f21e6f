#pragma once

// The Import folder: items the user leaves there are imported one by one and
// moved to `done` or `failed`.

#include "rom_manager/import_summary.h"

namespace rom_manager::inbox {

// Adds `more` into `into`: the counts summed, the errors appended after those
// of `into`, and the notice of `into` kept when it has one.
void merge_summary(import::ImportSummary& into, import::ImportSummary more);

}  // namespace rom_manager::inbox
