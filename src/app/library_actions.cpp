// What the library screens' commands do to the application, and the checks
// and deletions the library dialogs share.

#include <system_error>

#include "app/app.h"
#include "paths/paths.h"
#include "rom_manager/bios.h"
#include "rom_manager/storage.h"

namespace app {

namespace {

namespace fs = std::filesystem;
using Tag = ui::library::LibraryAction::Tag;

const rom_manager::RomEntry* find_game(const rom_manager::Library& library, std::string_view id) {
  for (const rom_manager::RomEntry& game : library.roms)
    if (game.id == id) return &game;
  return nullptr;
}

// An absolute, lexically normal form, so that "inside" is decided part by
// part on what the path names rather than how it was written.
fs::path normal(const fs::path& path) {
  std::error_code error;
  fs::path absolute = fs::absolute(path, error);
  return (error ? path : absolute).lexically_normal();
}

}  // namespace

void CartValeApp::apply_library_action(const ui::library::LibraryAction& action) {
  switch (action.tag) {
    case Tag::Play: {
      const rom_manager::RomEntry* found = find_game(library, action.game_id);
      if (found == nullptr || !legal_acknowledged) return;
      const rom_manager::RomEntry game = *found;
      // A running game is saved and closed first; when that fails it stays.
      if ((!play_viewport_open && session.runner() == nullptr) || close_play_viewport())
        queue_launch(game, true);
      return;
    }
    case Tag::Select:
      selected_id = action.game_id;
      return;
    case Tag::Focus:
      if (focus.count == 0) return;
      focus.zone = ui::library::FocusZone::Grid;
      focus.index = std::min(action.position, focus.count - 1);
      focus.remembered = focus.index;
      return;
    case Tag::ToggleFavorite:
      library.toggle_favorite(action.game_id);
      persist_library();
      return;
    case Tag::ReloadArtwork:
      covers.invalidate(action.game_id);
      return;
    case Tag::Delete:
      delete_confirm = action.game_id;
      return;
    case Tag::Edit:
      open_edit_game(action.game_id);
      return;
    case Tag::OpenBiosFolder:
      paths::reveal_in_file_manager(rom_manager::bios::bios_dir());
      return;
    case Tag::InstallSupport:
      fix_missing_core(action.game_id);
      return;
    case Tag::OpenCoresFolder:
      paths::reveal_in_file_manager(paths::user_resource_dir("cores"));
      return;
    case Tag::AddGames:
      if (legal_acknowledged) open_file_dialog();
      return;
    case Tag::OpenImportFolder:
      if (!inbox.dir.empty()) paths::reveal_in_file_manager(inbox.dir);
      return;
    case Tag::ToggleFavoritesOnly:
      favorites_only = !favorites_only;
      persist_collection_filters();
      clamp_focus_after_filter_change();
      return;
    case Tag::SetSystemFilter:
      system_filter = action.system;
      persist_collection_filters();
      clamp_focus_after_filter_change();
      return;
    case Tag::SearchChanged:
      clamp_focus_after_filter_change();
      return;
  }
}

void CartValeApp::open_edit_game(std::string_view id) {
  if (const rom_manager::RomEntry* game = find_game(library, id))
    edit_draft = EditGameDraft{game->id, game->title, game->system};
}

bool CartValeApp::can_clear_library() {
  if (!collection_writable || library_write_error) {
    set_status(StatusKind::Error, "Resolve the library error before removing games.");
    return false;
  }
  // A core thread of an earlier launch that has ended but was never
  // collected is joined and forgotten here; one still running blocks.
  if (session.boot && session.boot->finished() && !pending_launch) session.boot.reset();
  if (!import_coordinator.is_idle() || classify_queue || file_dialog || !startup_imports.empty() ||
      startup_play || pending_launch || session.runner() != nullptr || session.boot) {
    set_status(StatusKind::Error, "Finish importing and close any running game first.");
    return false;
  }
  if (library.roms.empty()) {
    set_status(StatusKind::Info, "The library is already empty.");
    return false;
  }
  return true;
}

io::Status CartValeApp::delete_game_files(const fs::path& data_dir,
                                          const rom_manager::RomEntry& game) {
  if (auto safe = rom_manager::storage::check_game_folders(data_dir, game); !safe) return safe;
  const fs::path root = normal(data_dir);
  const fs::path file = normal(game.path);
  std::error_code error;

  const fs::path managed = root / "roms" / game.id;
  if (paths::plain_parts_below(file, managed) &&
      fs::symlink_status(managed, error).type() == fs::file_type::directory) {
    if (auto removed = rom_manager::storage::remove_tree(managed); !removed) return removed;
  } else if (paths::plain_parts_below(file, root / "imports") &&
             fs::symlink_status(file, error).type() == fs::file_type::regular) {
    // An unpacked copy of the import's own making; the user's own files
    // anywhere else are never touched.
    if (auto removed = rom_manager::storage::remove_tree(file); !removed) return removed;
    rom_manager::storage::prune_empty_managed_ancestors(data_dir, file);
  }

  const fs::path states = root / "states" / game.id;
  if (fs::symlink_status(states, error).type() != fs::file_type::not_found) {
    if (auto removed = rom_manager::storage::remove_tree(states); !removed) return removed;
  }
  return rom_manager::storage::remove_tree(root / "saves" / game.id);
}

}  // namespace app
