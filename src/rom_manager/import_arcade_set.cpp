/*
 * Packs a detected set into an archive under its id's folder and then updates the collection. The
 * id decides the outcome: an entry with a readable file ends the import as a duplicate, an entry
 * without one is restored, and no entry at all means a new game. The collection is touched last,
 * after the packaging has succeeded.
 */
#include "rom_manager/import_arcade_set.h"

#include <fmt/format.h>

#include <algorithm>

#include "io/file_status.h"
#include "logging/logging.h"
#include "rom_manager/game_id.h"

namespace rom_manager::import {

CARTVALE_LOG_TARGET("cartvale::rom_manager::import")

namespace {

constexpr std::string_view BIOS_NOTICE =
    "Neo Geo system BIOS (neogeo.zip) added to the BIOS folder. FBNeo needs it to boot.";

}  // namespace

std::string arcade_set_id_text(const arcade_set::DetectedArcadeSet& set) {
  return fmt::format("arcade:{}:{}", label(set.system), set.set_name);
}

void import_arcade_set(arcade_set::DetectedArcadeSet set, const std::filesystem::path& data_dir,
                       Library& library, ImportSummary& summary) {
  const std::string id = fmt::format("{:x}", hash_path(arcade_set_id_text(set)));
  const auto with_id = [&](const RomEntry& entry) { return entry.id == id; };

  // Something at the entry's path, whatever it is, makes the set a duplicate;
  // an archive is only ever renamed into place whole, so it is the set's.
  const bool present =
      std::any_of(library.roms.begin(), library.roms.end(),
                  [&](const RomEntry& e) { return with_id(e) && io::metadata_readable(e.path); });
  if (present) {
    ++summary.duplicates;
    return;
  }
  // Reached when no entry with this id has a readable file, so a match here is a game whose
  // archive is gone.
  const bool restore = std::any_of(library.roms.begin(), library.roms.end(), with_id);

  const std::filesystem::path archive =
      data_dir / "roms" / id / arcade_set::arcade_zip_file_name(set.set_name);
  // The early return leaves both the collection and the BIOS staging untouched.
  if (auto packed = arcade_set::package_neogeo_game_zip(set.files, archive); !packed) {
    log()->warn("failed to package arcade set {}: {}", set.title, packed.error().text());
    ++summary.skipped;
    return;
  }

  if (!set.bios_files.empty()) {
    // A staging failure is only logged, and the game is still added. The notice appears when at
    // least one file was staged and replaces any earlier notice.
    auto staged = arcade_set::stage_neogeo_bios(set.bios_files);
    if (!staged) {
      log()->warn("failed to stage Neo Geo BIOS: {}", staged.error().text());
    } else if (*staged > 0) {
      summary.bios_files += *staged;
      summary.notice = std::string(BIOS_NOTICE);
    }
  }

  if (restore) {
    // The existing entry is kept and pointed at the new archive, so the title from this detection
    // is not used.
    library.restore_rom_file(id, archive, std::nullopt);
    ++summary.restored;
    return;
  }
  RomEntry entry;
  entry.id = id;
  entry.title = std::move(set.title);
  entry.path = archive;
  entry.system = set.system;
  library.upsert_rom_entry(std::move(entry));
  ++summary.games;
}

}  // namespace rom_manager::import
