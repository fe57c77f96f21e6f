// Until the control mapper lands, "Map controls…" opens nothing: the game
// stays on its pause menu. The mapper's module replaces these definitions.

#include "ui/play/mapper_slot.h"

namespace ui::play {

std::shared_ptr<input_mapper::InputMapper> open_mapper(
    rom_manager::System, const std::array<input::mapping::SystemInputMap, 4>&) {
  return nullptr;
}

std::optional<bool> tick_mapper(framework::window::Window&, core::emulator::EmulatorSession&,
                                PlayOverlay&) {
  return true;
}

void show_mapper_panel(framework::window::Window&, const Rect&, core::emulator::EmulatorSession&,
                       pause_menu::PauseMenu&, PlayOverlay&) {}

void finish_mapper(core::emulator::EmulatorSession&, pause_menu::PauseMenu&, PlayOverlay& overlay,
                   bool) {
  overlay.mapper.reset();
}

}  // namespace ui::play
