#pragma once

// What an empty collection shows: three sample plates, the title, the drop
// hint and the buttons to add games or open the Import folder.

#include <optional>

#include "ui/library.h"

namespace ui::framework::window {
class Window;
}

namespace ui::onboarding {

// The space above the plates for an available height: 14 % of it within 32
// to 120 px, on a 1/32 px grid.
float top_space(float available_height);

// `files_hovered`: files are dragged over the window (SDL does not report it
// on X11, so the outline shows only where the framework can tell).
std::optional<library::LibraryAction> show(framework::window::Window& ui, bool files_hovered);

}  // namespace ui::onboarding
