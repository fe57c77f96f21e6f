#pragma once

// Keyboard and gamepad navigation of the library: how this frame's key
// presses and newly pressed pad buttons become navigation commands, and how
// each move or Back changes the focus record. Activation needs the
// application (it plays, reveals or installs) and is carried out there.
// Main thread only.

#include <cstdint>
#include <vector>

#include "ui/library.h"

namespace ui::framework::input {
class FrameInput;
}

namespace ui::focus {

enum class NavCommand : std::uint8_t {
  Up = 0,
  Down = 1,
  Left = 2,
  Right = 3,
  Activate = 4,
  Back = 5,
  SwitchZone = 6,
};

// Takes this frame's presses of the arrow keys, Enter, Escape and Tab made
// without Ctrl (Shift and Alt do not matter), key by key in that order, one
// command per press.
std::vector<NavCommand> take_key_commands(framework::input::FrameInput& input);

// Appends the commands of the pad buttons pressed in `now` but not in
// `before` (libretro joypad bits): the D-pad moves, B or Start one Activate,
// A Back.
void append_pad_commands(std::uint16_t now, std::uint16_t before,
                         std::vector<NavCommand>& commands);

// Applies a move (Up, Down, Left, Right, SwitchZone) or Back to the record;
// Activate leaves it unchanged.
void apply(library::FocusState& focus, NavCommand command);

}  // namespace ui::focus
