#pragma once

// The import of one file the run classified as a single: a BIOS file, a new
// game copied into roms/<id>/, a duplicate, or the lost file of a game whose
// file went missing. Runs on the run's thread; keeps no state between files.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rom_manager/import_progress.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/library.h"

namespace rom_manager::import {

// Set when a run imported an NKit image and had no notice yet.
inline constexpr std::string_view NKIT_NOTICE =
    "NKit dumps (.nkit.iso) often crash in Dolphin. Prefer a clean .wbfs or .rvz dump for "
    "Wii/GameCube when possible.";

// Installs a BIOS-named file and lists it in the collection: bios_files + 1
// when newly listed, skipped + 1 when already known; a failed install is
// logged, skipped and told as "{name}: {error}".
void import_bios_file(const std::filesystem::path& file, Library& library, ImportSummary& summary);

// Imports one file. `base` is the run's fraction for this file; the hashing
// and copying reports rise from there. A fingerprint or copy stopped by the
// cancel flag counts nothing: the run takes its cancel exit next.
void import_file(const std::filesystem::path& file, Library& library,
                 const std::filesystem::path& data_dir, ImportSummary& summary,
                 const ProgressFn& progress, float base, const std::atomic<bool>& cancel);

// Brings back the file of the game `id` from `source`: copied to its stored
// place inside the game's folder when that is where it was and the game is
// one file, otherwise ingested anew. Not cancellable once begun. Counts
// restored, or skipped with a warning.
void restore_missing_game(const std::filesystem::path& source,
                          const std::filesystem::path& data_dir, Library& library,
                          ImportSummary& summary, std::string_view id,
                          std::optional<std::string> fingerprint);

// Whether the file name marks an NKit dump: ".nkit." inside it or ".nkit" at
// its end, any ASCII case.
bool looks_like_nkit_dump(const std::filesystem::path& path);

}  // namespace rom_manager::import
