#pragma once

// Unpacking one archive into its staging folder: the contents go to a
// ".partial" sibling first and only a complete unpacking is given the chosen
// name, by one rename, so a crash or a kill never leaves a folder that looks
// complete. When the detected format fails, the other two are tried.

#include <atomic>
#include <filesystem>

#include "rom_manager/archives.h"

namespace rom_manager::archives {

// The ".partial" sibling a staging folder is filled through.
fs::path partial_folder(const fs::path& chosen);

// Unpacks the archive into `chosen` (directly inside the staging root, not
// present yet) by way of its ".partial" sibling, which is emptied first and
// removed again after any failure.
Status extract_within(const fs::path& archive, const fs::path& chosen, const Progress& progress,
                      const std::atomic<bool>& cancel);

// The unpacking attempts into the (empty, existing) ".partial" folder: the
// detected format, then the other two; a refusal or a cancel ends them. When
// all fail, the message says which format the contents look like.
Status extract_into_staging(const fs::path& archive, const fs::path& partial,
                            const Progress& progress, const std::atomic<bool>& cancel);

}  // namespace rom_manager::archives
