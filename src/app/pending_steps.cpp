// The frame's steps that belong to flows still being built: the file picker
// and import requests, the import polling and Import-folder rescan, the core
// installation, the update
// controller, the library screen and its navigation, the menu entry and the
// dialogs other than the legal notice. Until its flow lands each step does
// nothing, or answers as an application with nothing running would; each
// flow replaces its own functions here with its file.

#include "app/app.h"

namespace app {


void CartValeApp::import_files(std::vector<fs::path>) {}
void CartValeApp::open_file_dialog() {}
void CartValeApp::finish_import_session() { import_session = ImportSession{}; }
void CartValeApp::poll_imports(Window&) {}
void CartValeApp::rescan_inbox(Window&) {}

void CartValeApp::poll_core_install(Window&) {}
void CartValeApp::poll_updates(Window&) {}
bool CartValeApp::install_update_on_close(bool) { return true; }
void CartValeApp::add_menu_entry() {}
void CartValeApp::remove_menu_entry() {}
std::uint8_t CartValeApp::menu_state() const { return 255; }

void CartValeApp::handle_library_nav(Window&) {}
void CartValeApp::show_library_screen(Window&, std::vector<ui::library::LibraryAction>&) {}
void CartValeApp::apply_library_action(const ui::library::LibraryAction&) {}
bool CartValeApp::can_clear_library() { return !library.roms.empty(); }

void CartValeApp::show_delete_dialog(Window&) {}
void CartValeApp::show_clear_dialog(Window&) {}
void CartValeApp::show_edit_dialog(Window&) {}
void CartValeApp::show_classify_dialog(Window&) {}
void CartValeApp::show_write_error_dialog(Window&) {}

}  // namespace app
