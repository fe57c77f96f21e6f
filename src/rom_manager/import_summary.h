#pragma once

// The records an import hands around: the progress report the status shelf
// shows, the tally of what an import did with its one-line message, and the
// batch an import run returns. Plain values with no references to anything:
// they cross from the import worker to the main thread by copy.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rom_manager/system.h"

namespace rom_manager::import {

// One progress report, passed by value to an import's progress callback.
struct ImportProgress {
  // The short line naming what happens now ("Importing").
  std::string stage;
  // The item being worked on, usually a file name; may be empty.
  std::string detail;
  // Overall progress from 0 to 1; none while it cannot be told.
  std::optional<float> fraction;
  // Set only by the coordinator, for display, once a cancel was asked for.
  bool cancelling = false;

  // A report with this stage, no detail and no fraction.
  static ImportProgress create(std::string stage);
  // The same report with its detail replaced.
  ImportProgress with_detail(std::string detail) const&;
  ImportProgress with_detail(std::string detail) &&;
};

// The tally of one import.
struct ImportSummary {
  // One sentence per problem worth telling the user, in the order met.
  std::vector<std::string> errors;
  // One piece of advice about the whole import; at most one is kept.
  std::optional<std::string> notice;
  std::size_t games = 0;
  std::size_t bios_files = 0;
  std::size_t archives = 0;
  std::size_t duplicates = 0;
  std::size_t skipped = 0;
  std::size_t restored = 0;

  // "Imported 3 games, 1 duplicate, skipped 2 files", "Restored 1 game file",
  // "No files imported", with the first error and the notice appended where
  // they apply.
  std::string message() const;

  bool operator==(const ImportSummary&) const = default;
};

// A dropped folder whose files could not be identified, for the classify
// dialog to offer.
struct UnresolvedImport {
  // The folder's name, or "Dropped folder".
  std::string label;
  // The short list of file names the dialog shows.
  std::vector<std::string> display_names;
  // The folder's files, in the order the walk found them.
  std::vector<std::filesystem::path> files;
  std::size_t file_count = 0;
  // The system the dialog offers first.
  System suggested_system = System::NeoGeo;
};

// What an import run returns beside the changed collection.
struct ImportBatch {
  ImportSummary summary;
  // The run stopped at a cancel checkpoint.
  bool cancelled = false;
  // Always empty in a cancelled batch.
  std::vector<UnresolvedImport> unresolved;
};

}  // namespace rom_manager::import
