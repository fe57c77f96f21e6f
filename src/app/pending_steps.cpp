// The frame's steps that belong to flows still being built: the update
// controller and the menu entry. Until its flow lands each step does
// nothing, or answers as an application with nothing running would; each
// flow replaces its own functions here with its file.

#include "app/app.h"

namespace app {

void CartValeApp::poll_updates(Window&) {}
bool CartValeApp::install_update_on_close(bool) { return true; }
void CartValeApp::add_menu_entry() {}
void CartValeApp::remove_menu_entry() {}
std::uint8_t CartValeApp::menu_state() const { return 255; }

}  // namespace app
