#pragma once

// Dreamcast GDI sheets: a strict reader of the track list, the resolution of
// the tracks inside the sheet's folder (for the launch and the managed copy)
// and the set of track files that the import must not take on their own.
// Reads files only; keeps no state.

#include <filesystem>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include "io/error.h"

namespace rom_manager::gdi {

namespace fs = std::filesystem;

// Sheets are small; anything this long or longer is not a track list.
inline constexpr std::size_t MAX_SHEET_BYTES = 16 * 1024;

// The track file names in track order. Every fault of the sheet (size,
// track count 3..99, numbering, types, sector sizes, track 3 at sector 45000,
// names, offsets, trailing lines) fails with InvalidData "invalid Dreamcast
// GDI track list"; open and read errors are returned, and text that is not
// UTF-8 fails with the reader's invalid-data error.
io::Result<std::vector<std::string>> file_names(const fs::path& sheet);

// The sheet's folder (as passed) joined with each track name, in track order,
// without repeats. Fails with NotFound "missing GDI track {}" (the name as
// written) when a track is not a regular file, and with InvalidData "invalid
// Dreamcast GDI track list" for a sheet without a folder or a track that,
// symbolic links resolved, lies outside the sheet's folder.
io::Result<std::vector<fs::path>> tracks(const fs::path& sheet);

// The track paths (folder joined with name) of every readable .gdi among
// `files`; sheets that fail to parse are skipped. Never fails.
std::unordered_set<fs::path> sidecars(std::span<const fs::path> files);

}  // namespace rom_manager::gdi
