/*
 * Finds the library file for a core id and the core id for a game by probing folders on every
 * call. core_for_entry takes its choices from the entry or the system profile and tests each
 * through core_is_installed, which ends at the file names of core_candidates. hle_candidate stands
 * apart: it walks the fallback table of quirks and looks only in the BIOS folder.
 */
#include "libretro/loader.h"

#include <algorithm>
#include <system_error>

#include "io/file_status.h"
#include "libretro/quirks.h"
#include "rom_manager/neogeo.h"
#include "rom_manager/profile.h"
#include "text/utf8.h"

namespace libretro::loader {

namespace fs = std::filesystem;

namespace {}  // namespace

std::array<fs::path, 3> core_candidates(const fs::path& cores_dir, std::string_view core_id) {
  const std::string id(core_id);
  return {cores_dir / (id + ".so"), cores_dir / (id + "_libretro.so"),
          cores_dir / ("lib" + id + ".so")};
}

std::optional<fs::path> installed_core_path(const fs::path& cores_dir, std::string_view core_id) {
  for (fs::path& candidate : core_candidates(cores_dir, core_id)) {
    // The candidate is a reference into a temporary array that lives until the loop ends, so its
    // path can be moved out.
    if (io::regular_file_at(candidate)) return std::move(candidate);
  }
  return std::nullopt;
}

bool core_is_installed(std::string_view core_id, const fs::path& cores_dir) {
  return installed_core_path(cores_dir, core_id).has_value();
}

std::optional<std::string_view> core_for_entry(const rom_manager::RomEntry& entry,
                                               const fs::path& cores_dir) {
  using rom_manager::System;
  if (entry.system == System::Unknown) return std::nullopt;
  if (entry.system == System::NeoGeo) {
    // ".neo" images and zipped arcade sets need different cores; the other
    // one cannot stand in.
    const std::string_view core = entry.preferred_core();
    if (core_is_installed(core, cores_dir)) return core;
    return std::nullopt;
  }
  const rom_manager::profile::SystemProfile* profile = rom_manager::profile::profile(entry.system);
  if (profile == nullptr) return std::nullopt;
  if (core_is_installed(profile->core, cores_dir)) return profile->core;
  // Table order decides: the first installed alternative wins, even when later ones are installed
  // too.
  for (std::string_view alt : profile->alt_cores) {
    if (core_is_installed(alt, cores_dir)) return alt;
  }
  return std::nullopt;
}

std::optional<std::string_view> hle_candidate(const rom_manager::RomEntry& entry,
                                              const fs::path& bios_dir) {
  using rom_manager::System;
  if (entry.multi_disc.has_value()) return std::nullopt;
  const std::string file_name = entry.path.filename().string();
  const std::optional<std::string_view> extension = rom_manager::profile::file_extension(file_name);
  // Every extension in the fallback table has three letters, so other lengths stop here.
  // Lowercasing then lets "CUE" match "cue".
  if (!extension || extension->size() != 3) return std::nullopt;
  const std::string ext = text::ascii_lowercase(*extension);

  for (const quirks::FirmwareFreeFallback& fallback : quirks::firmware_free_fallbacks()) {
    if (entry.system != fallback.system ||
        std::find(fallback.extensions.begin(), fallback.extensions.end(), ext) ==
            fallback.extensions.end())
      continue;
    switch (fallback.when) {
      case quirks::MissingFirmware::SystemBios:
        for (const rom_manager::profile::BiosEntry& bios :
             rom_manager::profile::bios_entries(entry.system)) {
          // One BIOS file out of the system's list is enough to rule the fallback out.
          if (io::regular_file_at(bios_dir / bios.file_name)) return std::nullopt;
        }
        break;
      case quirks::MissingFirmware::NeoGeoArchive:
        if (rom_manager::neogeo::bios_present(bios_dir)) return std::nullopt;
        break;
    }
    // The first row matching system and extension settles the answer; later rows are not
    // consulted.
    return fallback.core_id;
  }
  return std::nullopt;
}

}  // namespace libretro::loader
