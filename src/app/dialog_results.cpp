// What the library dialogs' buttons do: deleting one game, clearing the
// whole collection, saving an edited game, and retrying a failed save. The
// collection on disk and in memory changes only after a save of the new
// state succeeded, and files are deleted only after that.

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "app/app.h"
#include "app/log.h"
#include "rom_manager/storage.h"
#include "rom_manager/title.h"
#include "ui/library_dialogs.h"

namespace app {

namespace {

// A copy of the collection without the game, in favourites too.
rom_manager::Library without_game(const rom_manager::Library& library, const std::string& id) {
  rom_manager::Library copy = library;
  std::vector<rom_manager::RomEntry> kept;
  kept.reserve(library.roms.size());
  for (const rom_manager::RomEntry& game : library.roms)
    if (game.id != id) kept.push_back(game);
  copy.roms = std::move(kept);
  std::erase(copy.favorites, id);
  return copy;
}

}  // namespace

void CartValeApp::delete_game(const std::string& id) {
  const auto found = std::find_if(library.roms.begin(), library.roms.end(),
                                  [&](const rom_manager::RomEntry& g) { return g.id == id; });
  if (found == library.roms.end()) return;
  const rom_manager::RomEntry game = *found;
  const std::string title = rom_manager::title::display_title(game.title);

  if (!import_idle()) {
    set_status(StatusKind::Error, "Wait for the import to finish before deleting a game.");
    return;
  }
  const auto& running = session.entry();
  if (play_viewport_open && running && running->id == id && !close_play_viewport()) {
    // The game window says why the game could not be saved.
    return;
  }
  if (pending_launch) {
    set_status(StatusKind::Error, "Wait for the game to finish opening or cancel it first.");
    return;
  }
  if (session.boot) {
    // An earlier launch's core thread: only one that has ended can go.
    if (!session.boot->finished()) {
      set_status(StatusKind::Error, "Wait for the game to finish opening or cancel it first.");
      return;
    }
    session.boot.reset();
  }

  rom_manager::Library copy = without_game(library, id);
  if (!collection_writable) {
    set_status(StatusKind::Error, "The collection is read-only. Nothing was deleted.");
    return;
  }
  if (io::Status saved = copy.save(data_dir); !saved) {
    set_status(StatusKind::Error, fmt::format("Could not save library: {}. Nothing was deleted.",
                                              saved.error().text()));
    return;
  }
  library = std::move(copy);
  library_write_error.reset();
  const io::Status removed = delete_game_files(data_dir, game);
  covers.invalidate(id);
  if (selected_id == id) selected_id.reset();
  if (!removed) {
    set_status(StatusKind::Error, fmt::format("Removed {}, but could not delete its files: {}",
                                              title, removed.error().text()));
  } else {
    set_status(StatusKind::Info, fmt::format("Deleted {}", title));
  }
}

void CartValeApp::clear_library() {
  if (!can_clear_library()) return;
  for (const rom_manager::RomEntry& game : library.roms) {
    if (io::Status checked = rom_manager::storage::check_game_folders(data_dir, game); !checked) {
      set_status(StatusKind::Error,
                 fmt::format("Could not check game folders: {}. Nothing was deleted.",
                             checked.error().text()));
      return;
    }
  }
  rom_manager::Library cleared;
  cleared.bios_files = library.bios_files;
  if (io::Status saved = cleared.save(data_dir); !saved) {
    set_status(StatusKind::Error, fmt::format("Could not save library: {}. Nothing was deleted.",
                                              saved.error().text()));
    return;
  }
  const rom_manager::Library old = std::exchange(library, std::move(cleared));
  std::size_t failed = 0;
  for (const rom_manager::RomEntry& game : old.roms) {
    if (io::Status removed = delete_game_files(data_dir, game); !removed) {
      log()->warn("Could not delete files for {}: {}", game.id, removed.error().text());
      ++failed;
    }
  }
  selected_id.reset();
  focus = ui::library::FocusState{};
  search.clear();
  favorites_only = false;
  system_filter.reset();
  persist_collection_filters();
  // A fresh cache forgets every cover state of the games that went.
  covers = decltype(covers)::create(data_dir);
  covers.set_downloads_enabled(legal_acknowledged && cover_art_opt_in);
  inbox = rom_manager::inbox::scan_inbox_for_library(data_dir, library.roms.items());
  if (failed == 0) {
    set_status(StatusKind::Info, "Library cleared. You can import games again.");
  } else {
    set_status(StatusKind::Error,
               fmt::format("Library cleared, but some files remain for {} games.", failed));
  }
}

void CartValeApp::save_edit_draft() {
  if (!edit_draft) return;
  const EditGameDraft draft = std::move(*edit_draft);
  edit_draft.reset();
  const std::string name(ui::library_dialogs::trimmed(draft.name));
  if (name.empty() || draft.system == rom_manager::System::Unknown) return;
  for (std::size_t i = 0; i < library.roms.size(); ++i) {
    if (library.roms[i].id != draft.id) continue;
    const bool system_changed = library.roms[i].system != draft.system;
    library.edit_game(i, [&](rom_manager::RomEntry& game) {
      game.title = name;
      game.system = draft.system;
    });
    // The cover was looked up for the old system.
    if (system_changed) covers.invalidate(draft.id);
    persist_library();
    set_status(StatusKind::Info,
               fmt::format("Updated {} · {}", name, rom_manager::label(draft.system)));
    return;
  }
}

void CartValeApp::retry_library_save() {
  persist_library();
  if (!library_write_error) set_status(StatusKind::Success, "Collection saved");
}

}  // namespace app
