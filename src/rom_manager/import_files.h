#pragma once

// The file tests every import step shares: the folder walk, the names that
// are never imported (operating-system metadata), and the Neo Geo BIOS
// archives that are installed rather than unpacked.

#include <filesystem>
#include <vector>

namespace rom_manager::import {

namespace fs = std::filesystem;

// Appends the regular files below `folder` (symbolic links followed), in
// listing order, depth first. A walk started at depth 0 reads the folder and
// six levels of subfolders; the cap also ends a loop of links. Folders or
// entries that cannot be read are passed over.
void collect_files(const fs::path& folder, unsigned depth, std::vector<fs::path>& out);

// True for "._*" and ".DS_Store" files and for anything inside "__MACOSX".
bool should_skip_import_path(const fs::path& path);

// True when the file name is "neogeo.zip" or "aes.zip" in any letter case.
bool is_bios_archive(const fs::path& path);

}  // namespace rom_manager::import
