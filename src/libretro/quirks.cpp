/*
 * Keeps the special treatment of individual cores in constant tables. for_core looks up a row by
 * exact id, and the fallback list names the core to use when a system's firmware is missing.
 */
#include "libretro/quirks.h"

#include <array>

namespace libretro::quirks {
namespace {

constexpr ForcedOption GEOLITH_HLE_OPTIONS[] = {{"geolith_system_type", "aes"},
                                                {"geolith_region", "us"}};
constexpr ForcedOption YABAUSE_OPTIONS[] = {{"yabause_force_hle_bios", "enabled"}};

// Constant initialisation makes the table usable even from static initialisers in other files.
constinit const std::array<CoreQuirks, 5> QUIRKS{{
    {.core_id = "geolith_libretro", .neogeo_bios_kind = true},
    {.core_id = "geolith_hle_libretro",
     .forced_options = GEOLITH_HLE_OPTIONS,
     .save_sub_folder = "geolith_hle"},
    {.core_id = "yabause_libretro",
     .forced_options = YABAUSE_OPTIONS,
     .save_sub_folder = "yabause",
     .needs_port_call = true},
    {.core_id = "mupen64plus_next_libretro", .muted_frame_before_state = true, .n64_plugins = true},
    {.core_id = "mupen64plus_libretro", .n64_plugins = true},
}};

constinit const CoreQuirks NONE{};

// Lower case without a dot, and three letters long: hle_candidate compares lowercased extensions
// and drops other lengths first.
constexpr std::string_view SATURN_DISC_EXTENSIONS[] = {"cue", "chd", "mds"};
constexpr std::string_view NEO_EXTENSIONS[] = {"neo"};

constinit const std::array<FirmwareFreeFallback, 2> FALLBACKS{{
    {rom_manager::System::SegaSaturn, SATURN_DISC_EXTENSIONS, MissingFirmware::SystemBios,
     "yabause_libretro"},
    {rom_manager::System::NeoGeo, NEO_EXTENSIONS, MissingFirmware::NeoGeoArchive,
     "geolith_hle_libretro"},
}};

}  // namespace

// An unlisted id gets the all-default row, so callers need no check; the reference stays valid for
// the whole run.
const CoreQuirks& for_core(std::string_view core_id) {
  for (const CoreQuirks& row : QUIRKS)
    if (row.core_id == core_id) return row;
  return NONE;
}

std::span<const FirmwareFreeFallback> firmware_free_fallbacks() { return FALLBACKS; }

}  // namespace libretro::quirks
