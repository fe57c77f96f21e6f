// The control mapper in the game window: the pause menu opens it, the window
// ticks it every frame and draws its panel, and a run that ends puts its
// outcome into the pause menu's message.

#include "ui/play/mapper_slot.h"

#include "core/emulator.h"
#include "ui/framework/window.h"
#include "ui/input_mapper.h"
#include "ui/mapper_panel.h"
#include "ui/pause_menu.h"

namespace ui::play {

using input_mapper::InputMapper;
using input_mapper::Outcome;

std::shared_ptr<input_mapper::InputMapper> open_mapper(
    rom_manager::System system, const std::array<input::mapping::SystemInputMap, 4>& port_maps) {
  return std::make_shared<InputMapper>(InputMapper::create(system, port_maps));
}

std::optional<bool> tick_mapper(framework::window::Window& ui,
                                core::emulator::EmulatorSession& session, PlayOverlay& overlay) {
  if (!overlay.mapper) return std::nullopt;
  const Outcome outcome = overlay.mapper->tick(ui.input(), session.gamepads);
  if (outcome == Outcome::Continue) return std::nullopt;
  return outcome == Outcome::Cancel;
}

void show_mapper_panel(framework::window::Window& ui, const Rect& panel,
                       core::emulator::EmulatorSession& session, pause_menu::PauseMenu& pause_menu,
                       PlayOverlay& overlay) {
  if (!overlay.mapper) return;
  const mapper_panel::Rect area{panel.min_x, panel.min_y, panel.max_x, panel.max_y};
  const auto action = mapper_panel::show(ui, area, *overlay.mapper);
  const Outcome outcome = overlay.mapper->apply(action);
  if (outcome != Outcome::Continue) {
    finish_mapper(session, pause_menu, overlay, outcome == Outcome::Cancel);
  }
}

void finish_mapper(core::emulator::EmulatorSession& session, pause_menu::PauseMenu& pause_menu,
                   PlayOverlay& overlay, bool cancelled) {
  auto message = input_mapper::finish(overlay.mapper.get(), session.control_maps(),
                                      session.port_maps, cancelled);
  overlay.mapper.reset();
  if (message) pause_menu.message = std::move(message);
}

}  // namespace ui::play
