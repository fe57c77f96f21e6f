#pragma once

// The run's look back at what it was given, once nothing more is copied:
// dropped folders of which not one file could be identified become records
// for the classify dialog, and a run that imported nothing useful leaves a
// notice with the likely cause. Every file-system error here counts as "no";
// nothing is counted or logged.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/import_summary.h"

namespace rom_manager::import {

inline constexpr std::string_view RSDK_HINT =
    "This looks like a Retro Engine PC port (Data.rsdk), not a libretro ROM. Import a Mega Drive "
    "ROM (.md, .gen, or SEGA-header .bin) instead.";
inline constexpr std::string_view DISC_IMAGE_HINT =
    "Unrecognized .iso disc image. CartVale sniffs GameCube, Wii, PSP (UMD), and PS1 (ISO9660) "
    "layouts; use .gcm/.gcz, .wbfs/.rvz, .cso, or a PS1 .cue/.chd when possible.";

// Whether the folder (or, for anything else, the folder holding it) has a
// regular file named exactly Data.rsdk.
bool looks_like_rsdk_port(const std::filesystem::path& path);

// The Retro Engine hint, the disc-image hint for an .iso nothing recognises,
// or none.
std::optional<std::string_view> detect_import_hint(std::span<const std::filesystem::path> inputs,
                                                   std::span<const std::filesystem::path> files);

// Reviews the input folders (not Neo Geo sets, at least 3 files, not one
// recognised) and returns the records; a Retro Engine port folder sets its
// hint as the notice instead of a record.
std::vector<UnresolvedImport> review_input_folders(std::span<const std::filesystem::path> inputs,
                                                   ImportSummary& summary);

// The run's closing notice from its counters and the folders recorded.
void choose_closing_notice(ImportSummary& summary, std::span<const std::filesystem::path> inputs,
                           std::span<const std::filesystem::path> files,
                           std::size_t folders_recorded);

}  // namespace rom_manager::import
