/*
 * Key presses and pad edges become the same commands, and `apply` steps a FocusState through the
 * grid and the two dock zones with them. Leaving the grid always leads to the dock's primary
 * button, and both dock zones lead back up into the grid. `remembered` carries the grid position
 * across a stay in the dock.
 */
#include "ui/focus.h"

#include <SDL.h>

#include <array>
#include <utility>

#include "ui/framework/input.h"

namespace ui::focus {

namespace {

using library::FocusState;
using library::FocusZone;

// libretro joypad ids.
constexpr unsigned PAD_B = 0, PAD_START = 3, PAD_UP = 4, PAD_DOWN = 5, PAD_LEFT = 6, PAD_RIGHT = 7,
                   PAD_A = 8;

bool bit(std::uint16_t mask, unsigned id) { return (mask >> id) & 1u; }

// Into the grid where the focus last was; only when there is a game.
void enter_grid(FocusState& focus) {
  // With no games there is no card to focus, so the zone stays in the dock.
  if (focus.count == 0) return;
  focus.zone = FocusZone::Grid;
  focus.index = focus.remembered;
}

// The index counts cards row by row. With 4 columns and 10 games, Down from 5 lands on 9, while
// Down from 6 would reach 10, past the last card, and goes to the dock instead.
void move_in_grid(FocusState& focus, NavCommand command) {
  // Zero columns count as one, since the remainders below would otherwise divide by zero.
  const std::size_t columns = focus.columns == 0 ? 1 : focus.columns;
  std::size_t& index = focus.index;
  switch (command) {
    case NavCommand::Up:
      // The top row stays put; without the test the unsigned index would wrap around.
      if (index >= columns) index -= columns;
      break;
    case NavCommand::Down:
      if (index + columns < focus.count)
        index += columns;
      else
        focus.zone = FocusZone::DockPrimary;
      break;
    case NavCommand::Left:
      if (index % columns != 0) --index;
      break;
    case NavCommand::Right:
      // Right stops at the row's end and at the last game: with 4 columns and 10 games, both 3 and
      // 9 stay where they are.
      if (index % columns != columns - 1 && index + 1 < focus.count) ++index;
      break;
    case NavCommand::SwitchZone:
      focus.zone = FocusZone::DockPrimary;
      break;
    default:
      break;
  }
}

void move(FocusState& focus, NavCommand command) {
  const FocusZone zone_before = focus.zone;
  const std::size_t index_before = focus.index;
  switch (focus.zone) {
    case FocusZone::DockPrimary:
      if (command == NavCommand::Up || command == NavCommand::SwitchZone) {
        enter_grid(focus);
      } else if (command == NavCommand::Left && focus.dock_buttons > 0) {
        focus.zone = FocusZone::DockSecondary;
        focus.dock_index = 0;
      }
      break;
    case FocusZone::DockSecondary:
      if (command == NavCommand::Up || command == NavCommand::SwitchZone) {
        enter_grid(focus);
      } else if (command == NavCommand::Right && focus.dock_index == 0) {
        focus.zone = FocusZone::DockPrimary;
      }
      break;
    case FocusZone::Grid:
      move_in_grid(focus, command);
      break;
  }
  // Leaving the grid keeps `remembered` as the last grid move set it, ready for enter_grid.
  if (focus.zone != FocusZone::Grid) return;
  // A new grid position (entering the grid included) scrolls into view.
  if (zone_before != FocusZone::Grid || focus.index != index_before) focus.scroll_to_focus = true;
  focus.remembered = focus.index;
}

}  // namespace

std::vector<NavCommand> take_key_commands(framework::input::FrameInput& input) {
  static constexpr std::array<std::pair<SDL_Keycode, NavCommand>, 8> KEYS = {{
      {SDLK_UP, NavCommand::Up},
      {SDLK_DOWN, NavCommand::Down},
      {SDLK_LEFT, NavCommand::Left},
      {SDLK_RIGHT, NavCommand::Right},
      {SDLK_RETURN, NavCommand::Activate},
      {SDLK_KP_ENTER, NavCommand::Activate},
      {SDLK_ESCAPE, NavCommand::Back},
      {SDLK_TAB, NavCommand::SwitchZone},
  }};
  // No modifier wanted: Ctrl must be up, Shift and Alt may be held.
  const framework::input::Modifiers plain;
  std::vector<NavCommand> commands;
  // Commands come out in table order, not typing order: Left and then Up within one frame give Up,
  // Left.
  for (const auto& [key, command] : KEYS)
    while (input.consume_key(plain, key)) commands.push_back(command);
  return commands;
}

void append_pad_commands(std::uint16_t now, std::uint16_t before,
                         std::vector<NavCommand>& commands) {
  // Keeps only newly pressed bits: `before` 0x10 and `now` 0x30 leave 0x20, so a held Up is silent
  // and only Down counts. A held button therefore does not repeat here.
  const std::uint16_t pressed = now & static_cast<std::uint16_t>(~before);
  if (bit(pressed, PAD_UP)) commands.push_back(NavCommand::Up);
  if (bit(pressed, PAD_DOWN)) commands.push_back(NavCommand::Down);
  if (bit(pressed, PAD_LEFT)) commands.push_back(NavCommand::Left);
  if (bit(pressed, PAD_RIGHT)) commands.push_back(NavCommand::Right);
  // Both confirm buttons at once are one activation, not two launches.
  if (bit(pressed, PAD_B) || bit(pressed, PAD_START)) commands.push_back(NavCommand::Activate);
  if (bit(pressed, PAD_A)) commands.push_back(NavCommand::Back);
}

void apply(FocusState& focus, NavCommand command) {
  switch (command) {
    case NavCommand::Activate:
      return;
    case NavCommand::Back:
      if (focus.zone == FocusZone::Grid) {
        // Back bypasses `move`, so the position is saved here. Pressed in the dock, Back changes
        // nothing.
        focus.remembered = focus.index;
        focus.zone = FocusZone::DockPrimary;
      }
      return;
    default:
      move(focus, command);
  }
}

}  // namespace ui::focus
