#pragma once

// Input expansion: the paths handed to an import become one ordered list of
// files. Plain files are taken as they are, folders are walked, and archives
// are unpacked into staging folders of their own inside the data directory's
// `imports` folder, then walked. Runs on the import's thread; the cancel flag
// is read before each input and by the unpackers.

#include <atomic>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rom_manager/game.h"
#include "rom_manager/import_progress.h"
#include "rom_manager/import_summary.h"

namespace rom_manager::import {

namespace fs = std::filesystem;

struct ExpandedInputs {
  // Files to classify: inputs in order, folder and archive contents in
  // listing order, depth first.
  std::vector<fs::path> files;
  // The staging folders this expansion filled, one per archive unpacked.
  std::vector<fs::path> staging_dirs;
  std::size_t archives = 0;
  // The sentence of the last archive that failed to unpack.
  std::optional<std::string> message;
};

ExpandedInputs expand_inputs_with_progress(const std::vector<fs::path>& inputs,
                                           const fs::path& staging_root,
                                           const std::vector<RomEntry>& games,
                                           const std::atomic<bool>& cancel,
                                           const ProgressFn& progress);

// Deletes each staging folder that no game's path leads into. Only folders
// directly inside `staging_root` are ever deleted, and no link is followed.
void remove_unused_unpacked_dirs(const std::vector<fs::path>& staging_dirs,
                                 const std::vector<RomEntry>& games, const fs::path& staging_root);

// The staging folder's name without a suffix: the archive's cleaned stem,
// cut to fit the file-name limit with every suffix, "-" and 8 hex digits of
// the archive path's id.
std::string staging_base_name(const fs::path& archive);

// The first free staging folder for the archive: the base name, then "-2",
// "-3", ... A name is free when nothing is there and no game lies inside it.
fs::path choose_staging_folder(const fs::path& staging_root, const fs::path& archive,
                               const std::vector<RomEntry>& games);

}  // namespace rom_manager::import
