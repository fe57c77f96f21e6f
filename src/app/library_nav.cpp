// The library driven from the keyboard or a gamepad: this frame's key presses
// and newly pressed pad buttons become navigation commands, each moving the
// focus record or acting on the focused game the way its button would.
// Activation acts directly instead of through a library command, as a pad
// has no pointer to click the button with.

#include <algorithm>
#include <chrono>

#include "app/app.h"
#include "paths/paths.h"
#include "rom_manager/bios.h"
#include "rom_manager/playability.h"
#include "ui/focus.h"
#include "ui/hero.h"

namespace app {

namespace {

using namespace std::chrono_literals;
using rom_manager::import::Playability;
using ui::focus::NavCommand;
using ui::library::FocusZone;

}  // namespace

void CartValeApp::handle_library_nav(Window& ui) {
  std::vector<NavCommand> commands = ui::focus::take_key_commands(ui.input());
  const std::uint16_t pad = session.poll_gamepad_state();
  // Buttons already down when the library takes the pad back, after the game
  // window, a dialog or a launch had it, were pressed for those: the button
  // that chose "Exit to library" must not start the game again.
  if (ui.frame_number() != library_nav_frame + 1) library_pad_buttons = pad;
  library_nav_frame = ui.frame_number();
  ui::focus::append_pad_commands(pad, library_pad_buttons, commands);
  library_pad_buttons = pad;
  // Pad buttons are read by polling: keep polling while the library shows
  // and a pad is connected. Without one the window stays idle; plugging a
  // pad in is an event that wakes it.
  const auto& ports = session.gamepads.slots();
  if (std::any_of(ports.begin(), ports.end(), [](const auto& port) { return port.has_value(); }))
    ui.request_repaint_after(16ms);
  if (commands.empty()) return;

  const std::vector<std::size_t> order = library.collection_order_filtered(collection_filter());
  ui::library::sync_selection(library.roms, order, selected_id, focus);
  for (const NavCommand command : commands) {
    if (command != NavCommand::Activate) {
      ui::focus::apply(focus, command);
      continue;
    }
    switch (focus.zone) {
      case FocusZone::DockPrimary:
        if (auto game = effective_selection()) run_primary_action(*game);
        break;
      case FocusZone::DockSecondary:
        if (auto game = effective_selection()) run_secondary_action(*game);
        break;
      case FocusZone::Grid:
        focus.remembered = focus.index;
        if (focus.index < order.size()) {
          const rom_manager::RomEntry game = library.roms[order[focus.index]];
          selected_id = game.id;
          run_primary_action(game);
        }
        break;
    }
  }
  if (focus.zone == FocusZone::Grid && focus.index < order.size())
    selected_id = library.roms[order[focus.index]].id;
  ui.request_repaint();
}

void CartValeApp::run_primary_action(const rom_manager::RomEntry& game) {
  switch (rom_manager::import::playability(library.bios_files, game)) {
    case Playability::FileMissing:
      return;
    case Playability::NeedsBios:
      paths::reveal_in_file_manager(rom_manager::bios::bios_dir());
      return;
    case Playability::NeedsCore:
      fix_missing_core(game.id);
      return;
    case Playability::Ready:
    case Playability::DiscsMissing:
      break;
  }
  if (!legal_acknowledged) return;
  // A running game is saved and closed first; when that fails it stays.
  if ((play_viewport_open || game_running()) && !close_play_viewport()) return;
  queue_launch(game, true);
}

void CartValeApp::run_secondary_action(const rom_manager::RomEntry& game) {
  const bool can_start =
      rom_manager::import::can_start(rom_manager::import::playability(library.bios_files, game));
  if (focus.dock_index == ui::hero::EDIT_POSITION) {
    open_edit_game(game.id);
  } else if (focus.dock_index == ui::hero::FAVORITE_POSITION && can_start) {
    library.toggle_favorite(game.id);
    persist_library();
  }
}

}  // namespace app
