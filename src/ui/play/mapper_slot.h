#pragma once

// Where the control mapper plugs into the game window. The game window opens
// the mapper from the pause menu, runs one mapper tick per frame while it is
// open and draws its panel over the picture; the mapper itself lives with
// its own module, which defines these functions.

#include <array>
#include <memory>
#include <optional>

#include "input/mapping.h"
#include "rom_manager/mod.h"
#include "ui/play/overlay.h"
#include "ui/play/tick.h"

namespace core::emulator {
class EmulatorSession;
}
namespace ui::framework::window {
class Window;
}
namespace ui::pause_menu {
struct PauseMenu;
}

namespace ui::play {

// A new mapper for `system` over copies of the four port maps, or none when
// no mapper can be offered.
std::shared_ptr<input_mapper::InputMapper> open_mapper(
    rom_manager::System system, const std::array<input::mapping::SystemInputMap, 4>& port_maps);

// One mapper tick: the keys and pad buttons pressed this frame and the pad
// names. Returns whether the run was cancelled when it ended this tick,
// nothing while it goes on.
std::optional<bool> tick_mapper(framework::window::Window& ui,
                                core::emulator::EmulatorSession& session, PlayOverlay& overlay);

// The mapper's panel over `panel`, the game surface's full area. Its buttons
// and tabs act on the mapper; when they end the run it calls finish_mapper.
void show_mapper_panel(framework::window::Window& ui, const Rect& panel,
                       core::emulator::EmulatorSession& session, pause_menu::PauseMenu& pause_menu,
                       PlayOverlay& overlay);

// Ends the mapping run: saved maps go live and into the stored maps, the
// outcome goes into the pause menu's message, and the overlay's mapper goes.
void finish_mapper(core::emulator::EmulatorSession& session, pause_menu::PauseMenu& pause_menu,
                   PlayOverlay& overlay, bool cancelled);

}  // namespace ui::play
