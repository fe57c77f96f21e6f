#pragma once

// Neo Geo arcade sets: a handful of ROM chip images whose names carry the
// chip's kind (p1, c1, m1, s1, v1, ...), loose in a folder or packed in one
// ZIP archive, often beside the console's BIOS images. This module tells the
// chip kind of a file name, tells BIOS names apart, names a set, recognises
// sets in folders and ZIP archives, and packs a set into the single archive
// the library keeps for it. Recognition only reads names and directories;
// only the two packaging functions write.

#include <array>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/error.h"
#include "rom_manager/system.h"

namespace rom_manager::arcade_set {

namespace fs = std::filesystem;

// Tested in this order, so "x-sp1" is sp1 and never p1. A kind is always
// handed out as one of these static strings.
inline constexpr std::array<std::string_view, 28> CHIP_KINDS = {
    "sp1", "sp2", "ep1", "ep2", "c1", "c2", "c3", "c4", "c5", "c6", "c7", "c8", "c9", "p1",
    "p2",  "p3",  "p4",  "p5",  "p6", "p7", "p8", "p9", "m1", "s1", "v1", "v2", "v3", "v4",
};

// sp1, sp2, ep1, ep2 and p1 to p9.
bool is_program_kind(std::string_view kind);
// c1 to c9.
bool is_graphics_kind(std::string_view kind);

// One recognised set, consumed by the set import.
struct DetectedArcadeSet {
  std::string title;
  // Lowercase; names the set's archive and, through its id, its folder.
  std::string set_name;
  // The chip files of a folder in listing order, or the one ZIP archive.
  std::vector<fs::path> files;
  // BIOS-named files beside the chips, in listing order; empty for a ZIP.
  std::vector<fs::path> bios_files;
  System system = System::NeoGeo;

  bool operator==(const DetectedArcadeSet&) const = default;
};

// The chip kind of a file name (not a path): by its extension, else by a
// "-K", "_K" or ".K" at the end of its stem, or followed only by letters.
std::optional<std::string_view> chip_type_of(std::string_view file_name);

// Neo Geo BIOS images and archives by name ("sp-s2.sp1", "sfix.sfix",
// "uni-bios_4_0.rom", "neogeo.zip", ...). "aes.zip" is not one here.
bool is_neogeo_bios_filename(std::string_view file_name);

// The files of a set folder that go to the BIOS staging: the BIOS names
// above and "000-lo.lo", which every Neo Geo BIOS archive must hold but
// which is no BIOS name by itself. Without it loose images could never make
// a complete neogeo.zip.
bool is_set_bios_file(std::string_view file_name);

// The set name and the title for a folder name or file stem: an identifier
// is looked up in the title table, anything else keeps its own text as the
// title ("Metal Slug (Japan)" gives metal_slug_japan).
std::pair<std::string, std::string> names_from_stem(std::string_view stem);

// Letters lowercased, digits kept, every run of anything else one '_',
// trimmed of '_', then ".zip"; "game.zip" when nothing is left.
std::string arcade_zip_file_name(std::string_view name);

// A folder holding at least three chip files, among them a program and a
// graphics chip. Sub-folders are not entered; a file whose name is not UTF-8
// makes the folder no set.
std::optional<DetectedArcadeSet> detect_neogeo_dir(const fs::path& folder);

// A regular file with the extension "zip" (neogeo.zip and aes.zip excepted)
// whose directory names at least three chip files, BIOS images and hidden
// names not counted. Reads the central directory only, never member data; a
// ZIP under another extension is not tested.
std::optional<DetectedArcadeSet> detect_neogeo_zip(const fs::path& archive);

// The file names a list of files shows: UTF-8 final components sorted by
// their bytes, at most 12, then "… and {} more".
std::vector<std::string> display_file_names(std::span<const fs::path> paths);

// The member name a chip file gets in a set archive ("mslug-p1.bin" becomes
// "mslug-p1.p1"); a name without a chip kind is kept as it is.
std::string member_name(std::string_view file_name);

// Writes a set's archive at `destination`: a single ZIP input is copied as it
// is; otherwise every file becomes one stored member (fixed time, mode 0644)
// in list order. The archive appears whole or not at all: it is written to a
// temporary sibling, flushed and renamed.
io::Status package_neogeo_game_zip(std::span<const fs::path> files, const fs::path& destination);

// Stages a set's BIOS files so that the BIOS folder gets a complete
// "neogeo.zip": a neogeo.zip among them is installed as it is; loose images
// are copied into "neogeo-bios" and everything there is packed and handed to
// neogeo::install, which refuses an incomplete archive (the images then wait
// in "neogeo-bios" for the rest). Returns the number of files staged, 0 when
// the BIOS folder already has a neogeo.zip.
io::Result<std::size_t> stage_neogeo_bios(std::span<const fs::path> bios_files);

// The BIOS folder's subfolder where loose Neo Geo BIOS images wait.
inline constexpr std::string_view BIOS_STAGING_FOLDER = "neogeo-bios";

}  // namespace rom_manager::arcade_set
