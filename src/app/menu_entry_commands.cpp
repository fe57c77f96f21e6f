// The application's side of the desktop menu entry: adding it from the status
// shelf's offer or from Settings, removing it from Settings, and the state the
// Desktop group shows. The files on disk are the only state; nothing is
// cached, so a file the user changed shows at once.

#include <fmt/format.h>

#include "app/app.h"

namespace app {

void CartValeApp::add_menu_entry() {
  // The shelf's question is answered, whatever comes of it.
  show_menu_prompt = false;
  if (!menu_entry) return;
  if (auto written = ::menu_entry::write(menu_entry->first, menu_entry->second); !written) {
    set_status(StatusKind::Error, fmt::format("Could not add CartVale to the application menu: {}",
                                              written.error().text()));
    return;
  }
  set_status(StatusKind::Success, "CartVale is in your application menu");
}

void CartValeApp::remove_menu_entry() {
  if (!menu_entry) return;
  if (auto removed = ::menu_entry::remove(menu_entry->first); !removed) {
    set_status(StatusKind::Error, fmt::format("Could not remove the application menu entry: {}",
                                              removed.error().text()));
    return;
  }
  set_status(StatusKind::Success, "CartVale is no longer in your application menu");
}

std::uint8_t CartValeApp::menu_state() const {
  if (!menu_entry) return 255;
  return static_cast<std::uint8_t>(
      ::menu_entry::MenuEntry::state(menu_entry->first.desktop_file, menu_entry->second));
}

}  // namespace app
