// The frame's steps that belong to flows still being built: the core
// installation, the update controller, the library screen and its
// navigation and the menu entry. Until its flow lands each step does
// nothing, or answers as an application with nothing running would; each
// flow replaces its own functions here with its file.

#include "app/app.h"

namespace app {

void CartValeApp::poll_core_install(Window&) {}
void CartValeApp::poll_updates(Window&) {}
bool CartValeApp::install_update_on_close(bool) { return true; }
void CartValeApp::add_menu_entry() {}
void CartValeApp::remove_menu_entry() {}
std::uint8_t CartValeApp::menu_state() const { return 255; }

void CartValeApp::handle_library_nav(Window&) {}
void CartValeApp::show_library_screen(Window&, std::vector<ui::library::LibraryAction>&) {}
void CartValeApp::apply_library_action(const ui::library::LibraryAction&) {}

// The library screen's own operations the dialogs call.
void CartValeApp::open_edit_game(std::string_view id) {
  for (const rom_manager::RomEntry& game : library.roms)
    if (game.id == id) edit_draft = EditGameDraft{game.id, game.title, game.system};
}
bool CartValeApp::can_clear_library() {
  return collection_writable && import_idle() && !library_write_error;
}
io::Status CartValeApp::delete_game_files(const fs::path&, const rom_manager::RomEntry&) {
  return io::fail(io::ErrorKind::Other, "the game's folders are kept for now");
}

}  // namespace app
