#pragma once

// The window that stands in for the game window while a launch is pending:
// which game is starting, a progress bar that slides in the game's colour,
// and a way to cancel.

#include "rom_manager/mod.h"

namespace ui::framework::window {
class Window;
}

namespace ui::play {

// Draws one frame of the loading window for `entry`. True when the launch is
// to be cancelled this frame: Escape was pressed, the window's close was
// asked for, or "Cancel  ·  Esc" was clicked (or activated from the keyboard).
bool loading(framework::window::Window& ui, const rom_manager::RomEntry& entry);

// The space above the mark for an area `available_height` points high: the
// content (about 208 points) sits in the middle, with at least 8 above it,
// on a 1/32-point grid.
float loading_top_space(float available_height);

}  // namespace ui::play
