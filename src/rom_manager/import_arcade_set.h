#pragma once

// Importing one recognised Neo Geo set: its chips become one archive in the
// game's folder roms/<id>/ of the data directory, its loose BIOS images are
// staged towards the BIOS folder's neogeo.zip, and the collection gains the
// game, or a game whose archive went missing gets it back. Runs on the import
// worker over its copy of the collection, and on the main thread for the
// classify dialog; it reports no progress of its own.

#include <filesystem>
#include <string>

#include "rom_manager/arcade_set.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/library.h"

namespace rom_manager::import {

// The text the set's game id is hashed from, "arcade:Neo Geo:{set}": the id
// depends on the set name alone, so a set from a folder, from a ZIP or from
// the classify dialog is the same game.
std::string arcade_set_id_text(const arcade_set::DetectedArcadeSet& set);

// Counts into the summary: a duplicate (an entry with the id whose file is
// there), a skipped set (packaging failed; logged, collection unchanged), a
// restored or a new game, and the BIOS files staged with their notice. Adds
// no error texts: failures go to the log.
void import_arcade_set(arcade_set::DetectedArcadeSet set, const std::filesystem::path& data_dir,
                       Library& library, ImportSummary& summary);

}  // namespace rom_manager::import
