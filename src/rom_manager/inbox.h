#pragma once

// The Import folder: a plain folder the user fills from outside. Its items
// are counted for the status shelf, imported one at a time when asked, and
// moved into its `done` or `failed` subfolder once the whole list was
// imported, so that the folder only ever holds what is still pending. BIOS
// files left there are picked up on the main thread without being asked.
// Everything runs on the caller's thread: the main thread or the import
// worker.

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "io/error.h"
#include "rom_manager/import_progress.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/library.h"

namespace rom_manager::inbox {

namespace fs = std::filesystem;

// Adds `more` into `into`: the counts summed, the errors appended after those
// of `into`, and the notice of `into` kept when it has one.
void merge_summary(import::ImportSummary& into, import::ImportSummary more);

// The Import folder's state for the status shelf.
struct InboxScan {
  fs::path dir;
  std::size_t pending = 0;  // new_items + bios + in_library
  std::size_t total = 0;    // pending + unrecognized
  std::size_t new_items = 0;
  std::size_t bios = 0;
  std::size_t in_library = 0;
  std::size_t unrecognized = 0;
};

struct InboxImportResult {
  import::ImportSummary summary;
  bool cancelled = false;
  std::size_t done = 0;
  std::size_t failed = 0;
};

// "import" in "CartVale" of the home folder for the default data directory,
// else "import" inside the data directory. Touches no file.
fs::path inbox_dir(const fs::path& data_dir);

// Creates `done`, then `failed`, inside the Import folder (and the folder).
io::Status ensure_dirs(const fs::path& data_dir);

// The pending items of a folder, sorted: names that are UTF-8, do not start
// with '.', and are neither "done" nor "failed".
std::vector<fs::path> list_pending_items(const fs::path& folder);

InboxScan scan_inbox_for_library(const fs::path& data_dir, const std::vector<RomEntry>& games);

// Imports each item on its own, then files every item under `done` or
// `failed` ("{stem}-{n}{.ext}" when the name is taken). A cancel returns at
// once and moves nothing.
InboxImportResult import_items(const std::vector<fs::path>& items, Library& library,
                               const fs::path& data_dir, const import::ProgressFn& progress,
                               const std::atomic<bool>& cancel);

// The same with a given import of one item (the import run by default).
using ImportOne = std::function<import::ImportBatch(const fs::path& item, Library& library,
                                                    const fs::path& data_dir,
                                                    const import::ProgressFn& progress,
                                                    const std::atomic<bool>& cancel)>;
InboxImportResult import_items_with(const ImportOne& import_one, const std::vector<fs::path>& items,
                                    Library& library, const fs::path& data_dir,
                                    const import::ProgressFn& progress,
                                    const std::atomic<bool>& cancel);

// The BIOS pick-up, once per frame on the main thread.
using Instant = std::chrono::steady_clock::time_point;

struct BiosPickup {
  // The Import folder's last scan, and when it was made.
  InboxScan& scan;
  Instant& scanned_at;
  // Size and modification time of each BIOS item at the previous pick-up. A
  // file still being copied in changes between two pick-ups; only one that
  // stayed the same is installed. Kept in memory only.
  std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>>& seen;
};

struct BiosPickupOutcome {
  // "BIOS installed for 2 games." or "BIOS installed."
  std::string status;
  // The collection changed and must be saved.
  bool save = true;
};

// Whether a game can start now (its playability is below FileMissing).
using CanStart = std::function<bool(const std::vector<fs::path>& bios_files, const RomEntry&)>;

// Runs when the coordinator is idle and at least 5 seconds passed since the
// last scan: rescans, and with the legal notice accepted installs the BIOS
// files waiting there into `library`. Gives the status line to show when a
// BIOS file was installed.
std::optional<BiosPickupOutcome> import_pending_bios(const fs::path& data_dir, Library& library,
                                                     BiosPickup pickup, Instant now,
                                                     bool coordinator_idle, bool legal_acknowledged,
                                                     const CanStart& can_start);

}  // namespace rom_manager::inbox
