/*
 * Stacks panels by shrinking the window's shared free area: top moves its upper edge down, bottom
 * moves its lower edge up, and central uses up the rest. Call order is thus layout order, and
 * central belongs last.
 */
#include "ui/framework/panels.h"

#include <imgui.h>

#include <algorithm>
#include <string>

#include "ui/framework/window.h"

namespace ui::framework::panels {

namespace {

void panel(std::string_view id, float x, float y, float w, float h,
           const std::function<void()>& draw) {
  ImGui::SetNextWindowPos(ImVec2(x, y), ImGuiCond_Always);
  // ImGui takes a size of zero as a request to fit the content, hence the minimum of one pixel.
  ImGui::SetNextWindowSize(ImVec2(std::max(1.0f, w), std::max(1.0f, h)), ImGuiCond_Always);
  const std::string name = "##panel_" + std::string(id);
  // Panels stay behind dialogs and popups even when clicked.
  const ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                                 ImGuiWindowFlags_NoSavedSettings |
                                 ImGuiWindowFlags_NoBringToFrontOnFocus;
  if (ImGui::Begin(name.c_str(), nullptr, flags)) draw();
  ImGui::End();
}

}  // namespace

void top(window::Window& ui, std::string_view id, float height, const std::function<void()>& draw) {
  window::Window::FreeArea& free = ui.free_area();
  // The inner max keeps the clamp's bounds in order when no space is left. With 10 pixels free, a
  // height of 30 becomes 10.
  const float h = std::clamp(height, 1.0f, std::max(1.0f, free.bottom - free.top));
  panel(id, 0, free.top, static_cast<float>(ui.width()), h, draw);
  free.top += h;
}

void bottom(window::Window& ui, std::string_view id, float height,
            const std::function<void()>& draw) {
  window::Window::FreeArea& free = ui.free_area();
  const float h = std::clamp(height, 1.0f, std::max(1.0f, free.bottom - free.top));
  panel(id, 0, free.bottom - h, static_cast<float>(ui.width()), h, draw);
  free.bottom -= h;
}

void central(window::Window& ui, std::string_view id, const std::function<void()>& draw) {
  window::Window::FreeArea& free = ui.free_area();
  panel(id, 0, free.top, static_cast<float>(ui.width()), free.bottom - free.top, draw);
  free.top = free.bottom;
}

}  // namespace ui::framework::panels
