/*
 * Reduces the state of a game to one status by asking in a fixed order: its file, then a core that
 * needs no BIOS, then the BIOS and the regular core together. playability supplies the real
 * folders and the catalog, and playability_in decides from what it is given. The first answer that
 * settles the matter is returned, so the order of the tests decides which shortage is reported.
 */
#include "rom_manager/playability.h"

#include "cores/catalog.h"
#include "io/file_status.h"
#include "libretro/loader.h"
#include "paths/paths.h"
#include "rom_manager/bios.h"
#include "rom_manager/neogeo.h"

namespace rom_manager::import {

// Relies on the order of the enumerators: a startable value must stay below FileMissing.
bool can_start(Playability playability) { return playability < Playability::FileMissing; }

Playability playability(const std::vector<fs::path>& bios_files, const RomEntry& entry) {
  return playability_in(bios_files, entry, paths::user_resource_dir("cores"), bios::bios_dir(),
                        [](const RomEntry& game) { return cores::catalog::offer(game).has_value(); });
}

Playability playability_in(const std::vector<fs::path>& bios_files, const RomEntry& entry,
                           const fs::path& cores_dir, const fs::path& bios_dir,
                           const OfferTest& has_offer) {
  if (!io::metadata_readable(entry.path)) return Playability::FileMissing;

  // A firmware-free core stands in for a missing BIOS of a single-disc
  // Saturn game or a Neo Geo cartridge image.
  if (entry.system == System::SegaSaturn || entry.system == System::NeoGeo) {
    if (auto candidate = libretro::loader::hle_candidate(entry, bios_dir)) {
      if (libretro::loader::core_is_installed(*candidate, cores_dir)) return Playability::Ready;
      if (has_offer(entry)) return Playability::NeedsCore;
    }
  }

  const bool bios = entry.system == System::NeoGeo && is_neo_file(entry.path)
                        ? neogeo::bios_present(bios_dir)
                        : bios::system_ready(bios_files, entry.system);
  const bool core = libretro::loader::core_for_entry(entry, cores_dir).has_value();
  // Missing discs are reported only once core and BIOS are both there.
  if (core && bios)
    return entry.multi_disc && entry.multi_disc->is_incomplete() ? Playability::DiscsMissing
                                                                 : Playability::Ready;
  if (core) return Playability::NeedsBios;
  // With both missing, the BIOS is named if a core can be offered, otherwise the core.
  if (!bios && has_offer(entry)) return Playability::NeedsBios;
  return Playability::NeedsCore;
}

}  // namespace rom_manager::import
