/*
 * Loads the collection and turns whatever went wrong into at most one notice. A load failure
 * decides whether the collection may be saved later, and a successful load leads to a check for
 * missing game files. Callers must respect `writable`, since nothing here blocks a later save.
 */
#include "rom_manager/collection_startup.h"

#include <fmt/format.h>

#include <algorithm>

#include "atomic_file/atomic_file.h"
#include "io/file_status.h"
#include "logging/logging.h"
#include "text/utf8.h"

namespace rom_manager {

CARTVALE_LOG_TARGET("cartvale::rom_manager")

namespace fs = std::filesystem;

CollectionStartup start_collection(const fs::path& data_dir) {
  CollectionStartup startup;
  const fs::path file = data_dir / LIBRARY_FILE;
  auto loaded = Library::load(data_dir);
  if (loaded) {
    startup.library = std::move(*loaded);
  } else {
    const std::string& error = loaded.error().message;
    log()->warn("could not load {}: {}", text::lossy_utf8(file.native()), error);
    // Once the damaged file has been moved, its old name is free and `writable` can stay true: a
    // later save does not overwrite the user's data.
    auto aside = atomic_file::set_aside(file, "damaged");
    if (aside) {
      startup.notice = StartupNotice{
          true, fmt::format("Could not load library: {}. The old file is kept as {}; your games "
                            "and saves are still on disk.",
                            error, text::lossy_utf8(aside->native()))};
    } else {
      // The file stays where it is, and saving would replace it: the
      // collection is read-only until the program ends.
      startup.writable = false;
      startup.notice = StartupNotice{
          true, fmt::format("Could not load library from {}: {}. The file was left unchanged, "
                            "and changes to the collection are not saved.",
                            text::lossy_utf8(file.native()), error)};
    }
  }
  // Runs after a failed load too, on the empty collection.
  startup.library.reconcile();
  // Skipped after a failed load, whose own notice must stay.
  if (loaded) {
    const auto missing =
        std::count_if(startup.library.roms.begin(), startup.library.roms.end(),
                      [](const RomEntry& game) { return !io::metadata_readable(game.path); });
    if (missing == 1) {
      startup.notice =
          StartupNotice{false, "1 game file is missing. The game stays in your collection."};
    } else if (missing > 1) {
      startup.notice = StartupNotice{
          false,
          fmt::format("{} game files are missing. The games stay in your collection.", missing)};
    }
  }
  return startup;
}

}  // namespace rom_manager
