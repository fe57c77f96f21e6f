#pragma once

// Small path rules every import step shares: the walk of an input folder,
// the files that are never imported, and the Neo Geo BIOS archives that are
// installed rather than unpacked or tested as sets.

#include <cstddef>
#include <filesystem>
#include <vector>

namespace rom_manager::import {

// A walk that starts at depth 0 reads the folder and six levels below it.
inline constexpr std::size_t MAX_FOLDER_DEPTH = 7;

// Appends the regular files below `folder` (links followed) in listing order,
// entering sub-folders as they are met; a folder or entry that cannot be read
// is passed over. Nothing at depth MAX_FOLDER_DEPTH or deeper is read.
void collect_files(const std::filesystem::path& folder, std::size_t depth,
                   std::vector<std::filesystem::path>& out);

// Operating-system metadata: names starting with "._", ".DS_Store", and
// anything inside a "__MACOSX" folder (all case-sensitive).
bool should_skip_import_path(const std::filesystem::path& path);

// "neogeo.zip" or "aes.zip" in any ASCII case.
bool is_bios_archive(const std::filesystem::path& path);

}  // namespace rom_manager::import
