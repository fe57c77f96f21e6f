/*
 * Holds the fixed table of systems and answers lookups in it by system value, by extension and by
 * BIOS file name. For a game file the usual path is file_extension, then profile_for_extension for
 * the record, then libretro_name_for_extension for the database name. The order of the rows
 * carries meaning: profile() uses the system's value as an index, and the searches return the
 * first match. The table is never written; the one thing built at run time is the list behind
 * import_dialog_extensions.
 */
#include "rom_manager/profile.h"

#include <algorithm>

#include "text/utf8.h"

namespace rom_manager::profile {

// constinit: the table is built by the compiler, so a reader running during
// another file's static initialisation still sees it whole.
constinit const std::array<SystemProfile, KNOWN_SYSTEM_COUNT> PROFILES = {{
    {
        .bios_pattern = std::nullopt,
        .label = "NES",
        .short_label = "NES",
        .core = "fceumm_libretro",
        .alt_cores = {},
        .libretro_name = "Nintendo - Nintendo Entertainment System",
        .extensions = {"nes", "fds", "unf", "unif"},
        .bios = {},
        .ext_names = {{"fds", "Nintendo - Family Computer Disk System"}},
        .color = {0x70, 0x46, 0x3D},
        .system = System::Nes,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "SNES",
        .short_label = "SNES",
        .core = "bsnes_libretro",
        .alt_cores = {"snes9x_libretro"},
        .libretro_name = "Nintendo - Super Nintendo Entertainment System",
        .extensions = {"sfc", "smc", "fig"},
        .bios = {},
        .ext_names = {},
        .color = {0x55, 0x4F, 0x68},
        .system = System::Snes,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Game Boy",
        .short_label = "GB",
        .core = "gambatte_libretro",
        .alt_cores = {},
        .libretro_name = "Nintendo - Game Boy",
        .extensions = {"gb", "gbc"},
        .bios = {},
        .ext_names = {{"gbc", "Nintendo - Game Boy Color"}},
        .color = {0x52, 0x60, 0x45},
        .system = System::GameBoy,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Game Boy Advance",
        .short_label = "GBA",
        .core = "mgba_libretro",
        .alt_cores = {},
        .libretro_name = "Nintendo - Game Boy Advance",
        .extensions = {"gba"},
        .bios = {},
        .ext_names = {},
        .color = {0x4B, 0x51, 0x68},
        .system = System::GameBoyAdvance,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Mega Drive / Genesis",
        .short_label = "MD",
        .core = "clownmdemu_libretro",
        .alt_cores = {"genesis_plus_gx_libretro", "picodrive_libretro"},
        .libretro_name = "Sega - Mega Drive - Genesis",
        .extensions = {"md", "gen", "smd"},
        .bios = {},
        .ext_names = {},
        .color = {0x3E, 0x54, 0x60},
        .system = System::MegaDrive,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Master System",
        .short_label = "SMS",
        .core = "gearsystem_libretro",
        .alt_cores = {"genesis_plus_gx_libretro"},
        .libretro_name = "Sega - Master System - Mark III",
        .extensions = {"sms"},
        .bios = {},
        .ext_names = {},
        .color = {0x3A, 0x58, 0x62},
        .system = System::Sms,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Game Gear",
        .short_label = "GG",
        .core = "gearsystem_libretro",
        .alt_cores = {"genesis_plus_gx_libretro"},
        .libretro_name = "Sega - Game Gear",
        .extensions = {"gg"},
        .bios = {},
        .ext_names = {},
        .color = {0x45, 0x52, 0x68},
        .system = System::GameGear,
    },
    {
        .bios_pattern = BiosPattern{"scph", ".bin"},
        .label = "PlayStation",
        .short_label = "PS1",
        .core = "pcsx_rearmed_libretro",
        .alt_cores = {},
        .libretro_name = "Sony - PlayStation",
        .extensions = {"cue", "pbp", "chd", "img"},
        .bios = {{"scph1001.bin", "PlayStation (NTSC-U)", true},
                 {"scph5500.bin", "PlayStation (NTSC-J)", false},
                 {"scph5502.bin", "PlayStation (PAL)", false}},
        .ext_names = {},
        .color = {0x63, 0x60, 0x5A},
        .system = System::PlayStation,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Nintendo 64",
        .short_label = "N64",
        .core = "mupen64plus_next_libretro",
        .alt_cores = {},
        .libretro_name = "Nintendo - Nintendo 64",
        .extensions = {"n64", "z64", "v64"},
        .bios = {},
        .ext_names = {},
        .color = {0x4A, 0x5C, 0x48},
        .system = System::Nintendo64,
    },
    {
        .bios_pattern = BiosPattern{"gc-", ".bin"},
        .label = "GameCube",
        .short_label = "GC",
        .core = "dolphin_libretro",
        .alt_cores = {},
        .libretro_name = "Nintendo - GameCube",
        .extensions = {"gcm", "gcz", "ciso"},
        .bios = {{"gc-ntsc-12.bin", "GameCube IPL (NTSC)", true},
                 {"gc-pal-12.bin", "GameCube IPL (PAL)", false}},
        .ext_names = {},
        .color = {0x4C, 0x5A, 0x6E},
        .system = System::GameCube,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Wii",
        .short_label = "Wii",
        .core = "dolphin_libretro",
        .alt_cores = {},
        .libretro_name = "Nintendo - Wii",
        .extensions = {"wad", "wbfs", "rvz"},
        .bios = {},
        .ext_names = {},
        .color = {0x4E, 0x61, 0x63},
        .system = System::Wii,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Nintendo DS",
        .short_label = "NDS",
        .core = "melonds_libretro",
        .alt_cores = {},
        .libretro_name = "Nintendo - Nintendo DS",
        .extensions = {"nds"},
        .bios = {},
        .ext_names = {},
        .color = {0x4D, 0x56, 0x62},
        .system = System::NintendoDs,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "PlayStation Portable",
        .short_label = "PSP",
        .core = "ppsspp_libretro",
        .alt_cores = {},
        .libretro_name = "Sony - PlayStation Portable",
        .extensions = {"cso", "iso"},
        .bios = {},
        .ext_names = {},
        .color = {0x5A, 0x5C, 0x66},
        .system = System::Psp,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "PC Engine",
        .short_label = "PCE",
        .core = "mednafen_pce_fast_libretro",
        .alt_cores = {},
        .libretro_name = "NEC - PC Engine - TurboGrafx 16",
        .extensions = {"pce"},
        .bios = {},
        .ext_names = {},
        .color = {0x6A, 0x4A, 0x52},
        .system = System::PcEngine,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Neo Geo",
        .short_label = "NEO",
        .core = "geolith_libretro",
        .alt_cores = {"fbneo_libretro"},
        .libretro_name = "SNK - Neo Geo",
        .extensions = {"neo"},
        .bios = {},
        .ext_names = {},
        .color = {0x68, 0x4E, 0x44},
        .system = System::NeoGeo,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Atari 2600",
        .short_label = "A26",
        .core = "stella2023_libretro",
        .alt_cores = {},
        .libretro_name = "Atari - 2600",
        .extensions = {"a26"},
        .bios = {},
        .ext_names = {},
        .color = {0x6E, 0x52, 0x3C},
        .system = System::Atari2600,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Dreamcast",
        .short_label = "DC",
        .core = "flycast_libretro",
        .alt_cores = {},
        .libretro_name = "Sega - Dreamcast",
        .extensions = {"gdi", "cdi"},
        .bios = {},
        .ext_names = {},
        .color = {0x4A, 0x58, 0x6A},
        .system = System::Dreamcast,
    },
    {
        .bios_pattern = std::nullopt,
        .label = "Sega Saturn",
        .short_label = "SAT",
        .core = "mednafen_saturn_libretro",
        .alt_cores = {},
        .libretro_name = "Sega - Saturn",
        .extensions = {"mds", "mdf"},
        .bios = {{"sega_101.bin", "Saturn BIOS (Japan)", true},
                 {"mpr-17933.bin", "Saturn BIOS (USA and Europe)", false}},
        .ext_names = {},
        .color = {0x5C, 0x50, 0x62},
        .system = System::SegaSaturn,
    },
}};

// Row i of PROFILES must describe the System whose numeric value is i. The `system` field of the
// row is not compared here, so reordering the rows or the enumerators alone would hand out another
// system's record without any error.
const SystemProfile* profile(System system) {
  const auto index = static_cast<std::size_t>(system);
  // Covers `Unknown` as well as a value cast from a number outside the table.
  if (index >= PROFILES.size()) return nullptr;
  return &PROFILES[index];
}

// The pointer refers to the static table, so it stays valid for the life of the process and must
// not be freed. "GBC" is lowered to "gbc" and yields the Game Boy record, while "zip" and "bin"
// are in no row and yield nullptr.
const SystemProfile* profile_for_extension(std::string_view extension) {
  // Only the argument is lowered, so an extension written in upper case in the table would never
  // match.
  const std::string lower = text::ascii_lowercase(extension);
  for (const SystemProfile& record : PROFILES) {
    for (std::string_view ext : record.extensions) {
      // The first row wins. An extension added to a second row would have no effect on this
      // lookup.
      if (ext == lower) return &record;
    }
  }
  return nullptr;
}

// Expects the record the file was already assigned to, since it searches only that record's
// exceptions. With the NES record, "FDS" gives "Nintendo - Family Computer Disk System", and "nes"
// falls through to the record's general name.
std::string_view libretro_name_for_extension(const SystemProfile& profile,
                                             std::string_view extension) {
  const std::string lower = text::ascii_lowercase(extension);
  for (const ExtName& entry : profile.ext_names) {
    if (entry.extension == lower) return entry.libretro_name;
  }
  return profile.libretro_name;
}

// The result is a view into the caller's text, so it must not outlive the string behind
// `file_name`. Its case is kept, which the extension lookups here allow for by lowering it
// themselves.
std::optional<std::string_view> file_extension(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // The check for position 0 makes ".nes" a name without an extension.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  // For "game." the dot is at 4 and substr(5) starts exactly at the end, which is allowed. The
  // result is then an empty extension, not nullopt, so callers have to expect both.
  return file_name.substr(dot + 1);
}

// The returned name points into constant text and not into `name`, so it may be kept after the
// argument is gone. "SCPH5500.BIN" gives "scph5500.bin".
std::optional<std::string_view> canonical_bios_filename(std::string_view name) {
  // The two archives are listed here because the Neo Geo row has an empty BIOS list, so the table
  // search below would not find them.
  for (std::string_view archive : {std::string_view("neogeo.zip"), std::string_view("aes.zip")}) {
    if (text::eq_ignore_ascii_case(name, archive)) return archive;
  }
  // Only the listed entries count, not `bios_pattern`: "scph7001.bin" fits the PlayStation pattern
  // but still ends in nullopt.
  for (const SystemProfile& record : PROFILES) {
    for (const BiosEntry& entry : record.bios) {
      if (text::eq_ignore_ascii_case(name, entry.file_name)) return entry.file_name;
    }
  }
  return std::nullopt;
}

// An empty span does not mean that a system has no BIOS: the Neo Geo row lists none, yet its
// archives have canonical names above.
std::span<const BiosEntry> bios_entries(System system) {
  const SystemProfile* record = profile(system);
  if (record == nullptr) return {};
  // The span covers the filled part of the list, not its capacity of 4, so the Saturn row gives
  // two entries. It points into the static table and needs no owner.
  return {record->bios.begin(), record->bios.size()};
}

const std::vector<std::string>& import_dialog_extensions() {
  // A function-local static: built on first use, safe against concurrent
  // first callers, kept for the life of the process.
  static const std::vector<std::string> extensions = [] {
    // Should an allocation throw in this initialiser, the static stays uninitialised and the next
    // call builds the list again.
    std::vector<std::string> all;
    for (const SystemProfile& record : PROFILES) {
      for (std::string_view ext : record.extensions) all.emplace_back(ext);
    }
    // Archives and "bin" belong to no row, so they are added here. Giving them to a row instead
    // would make profile_for_extension assign such files to that system.
    for (std::string_view ext : {"zip", "7z", "rar", "bin"}) all.emplace_back(ext);
    // std::unique removes only neighbouring duplicates, so the sort has to come first. In byte
    // order digits precede letters, and the list begins "7z", "a26", "bin".
    std::sort(all.begin(), all.end());
    all.erase(std::unique(all.begin(), all.end()), all.end());
    return all;
  }();
  return extensions;
}

}  // namespace rom_manager::profile

namespace rom_manager {

// Always yields printable text, so callers can show the result without testing for an unknown
// system first.
std::string_view label(System system) {
  const profile::SystemProfile* record = profile::profile(system);
  return record ? record->label : std::string_view("Unknown");
}

// The fallback is a placeholder and not the id of a core in the table. It is spelled in lower
// case, unlike the fallback of label(), so the two cannot be compared with the same string.
std::string_view preferred_core(System system) {
  const profile::SystemProfile* record = profile::profile(system);
  return record ? record->core : std::string_view("unknown");
}

}  // namespace rom_manager
