#pragma once

// The import run: the paths the user handed over (files, folders and ZIP,
// 7z or RAR archives, in the user's order) become games and BIOS files of a
// working copy of the collection. It fixes the order of the whole pipeline:
// Neo Geo sets first, then the expansion of the other inputs (archives
// unpacked into the staging area), the classification of every file, the
// multi-disc sets, the single files, the review of dropped folders and the
// clean-up of unused staging folders.
//
// It runs on its caller's thread (the import worker, or the main thread for
// the Import folder's BIOS files) and starts no thread. The collection is
// that thread's alone for the whole run; the only shared state is the cancel
// flag, which is only read, at fixed checkpoints, and what the progress
// callback touches. It never fails as a whole: every problem is counted in
// the summary or logged.

#include <atomic>
#include <filesystem>
#include <span>

#include "rom_manager/import_arcade_set.h"
#include "rom_manager/import_disc_set.h"
#include "rom_manager/import_file.h"
#include "rom_manager/import_paths.h"
#include "rom_manager/import_progress.h"
#include "rom_manager/import_review.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/library.h"

namespace rom_manager::import {

// A cancelled run returns what it counted so far, without its notice and
// without folders to classify; everything it added stays in the collection.
ImportBatch import_paths_cancellable(std::span<const std::filesystem::path> paths, Library& library,
                                     const std::filesystem::path& data_dir,
                                     const ProgressFn& progress, const std::atomic<bool>& cancel);

}  // namespace rom_manager::import
