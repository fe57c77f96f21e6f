#pragma once

// Stand-in for the vector icon set while it is being built: the four icons
// the rail and the shelf use, drawn as plain strokes, with the same calls the
// icon set will offer. The icon set replaces this file when it lands.

#include <string_view>

#include "ui/theme.h"

namespace ui::framework::window {
class Window;
}

namespace ui::icon_stand_in {

enum class Icon { Check, Close, Warning, Gear };

// A `size` × `size` icon at the cursor; senses nothing.
void icon(Icon which, theme::Color color, float size);
// A `size` × `size` clickable icon with a tooltip; true when clicked.
bool icon_button(framework::window::Window& ui, Icon which, theme::Color color, float size,
                 std::string_view tooltip);

}  // namespace ui::icon_stand_in
