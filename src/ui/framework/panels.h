#pragma once

// Top, bottom and central panels of a window: undecorated, unmovable ImGui
// windows that split the window's area. Top and bottom panels take their
// height from the free area; the central panel fills what is left. Their fill
// is the style's window background (the theme's panel fill).

#include <functional>
#include <string_view>

namespace ui::framework::window {
class Window;
}

namespace ui::framework::panels {

void top(window::Window& ui, std::string_view id, float height, const std::function<void()>& draw);
void bottom(window::Window& ui, std::string_view id, float height,
            const std::function<void()>& draw);
void central(window::Window& ui, std::string_view id, const std::function<void()>& draw);

}  // namespace ui::framework::panels
