#pragma once

// The collection as the application starts with it: loaded, or set aside when
// damaged, and what the status line says about it.

#include <filesystem>
#include <optional>
#include <string>

#include "rom_manager/library.h"

namespace rom_manager {

// What the collection's start-up leaves for the status line.
struct StartupNotice {
  bool is_error = false;
  std::string text;
  bool operator==(const StartupNotice&) const = default;
};

// The collection as the application starts with it.
struct CollectionStartup {
  Library library;
  // False when library.json could be neither loaded nor moved aside: saving
  // would replace the user's file, so nothing is saved for the rest of the run.
  bool writable = true;
  std::optional<StartupNotice> notice;
};

// Loads the collection; a file that fails to load is set aside as "damaged"
// and the collection starts empty (or, when it cannot be set aside, starts
// empty and read-only). Then reconciles the BIOS files and, after a
// successful load, counts the games whose files are missing.
CollectionStartup start_collection(const std::filesystem::path& data_dir);

}  // namespace rom_manager
