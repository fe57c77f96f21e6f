#pragma once

// The classify dialog's import: a folder whose files the import could not
// identify becomes games of the system the user chose, or one Neo Geo set.
// Runs on the main thread inside the frame of the button press, while no
// import job runs; nothing can cancel it.

#include <filesystem>

#include "rom_manager/import_summary.h"
#include "rom_manager/library.h"
#include "rom_manager/system.h"

namespace rom_manager::import {

// Imports every file of the folder as a game of `system` (no detection and
// no signature test: the user said what they are), or the folder as one Neo
// Geo set, counting into `summary`.
void confirm_unresolved_import(System system, const UnresolvedImport& folder,
                               const std::filesystem::path& data_dir, Library& library,
                               ImportSummary& summary);

}  // namespace rom_manager::import
