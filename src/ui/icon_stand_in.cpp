/*
 * Draws four simple icons as stroked lines, triangles and circles in the current ImGui window.
 * Both entry points claim a square at the cursor and then stroke the icon over it; the button
 * variant also reports clicks, and on hover shows a tooltip and a highlight.
 */
#include "ui/icon_stand_in.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace ui::icon_stand_in {

namespace {

void draw(Icon which, ImVec2 min, float size, ImU32 color) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // A 20 px icon gets a 2 px stroke and a reach of 6 px from its centre.
  const float stroke = std::clamp(size * 0.1f, 1.2f, 3.0f);
  const ImVec2 c(min.x + size / 2, min.y + size / 2);
  const float r = size * 0.3f;
  switch (which) {
    case Icon::Check:
      dl->AddLine(ImVec2(c.x - r, c.y), ImVec2(c.x - r / 3, c.y + r * 0.7f), color, stroke);
      dl->AddLine(ImVec2(c.x - r / 3, c.y + r * 0.7f), ImVec2(c.x + r, c.y - r * 0.7f), color,
                  stroke);
      break;
    case Icon::Close:
      dl->AddLine(ImVec2(c.x - r, c.y - r), ImVec2(c.x + r, c.y + r), color, stroke);
      dl->AddLine(ImVec2(c.x - r, c.y + r), ImVec2(c.x + r, c.y - r), color, stroke);
      break;
    case Icon::Warning:
      dl->AddTriangle(ImVec2(c.x, c.y - r * 1.2f), ImVec2(c.x + r * 1.2f, c.y + r),
                      ImVec2(c.x - r * 1.2f, c.y + r), color, stroke);
      break;
    case Icon::Gear:
      dl->AddCircle(c, r, color, 16, stroke);
      // Six spokes, 60 degrees apart, run from the rim to 1.45 times its radius: 6 to 8.7 px at
      // size 20, still inside the square.
      for (int i = 0; i < 6; ++i) {
        const float a = static_cast<float>(i) * 3.14159265f / 3;
        dl->AddLine(ImVec2(c.x + std::cos(a) * r, c.y + std::sin(a) * r),
                    ImVec2(c.x + std::cos(a) * r * 1.45f, c.y + std::sin(a) * r * 1.45f), color,
                    stroke);
      }
      break;
  }
}

}  // namespace

void icon(Icon which, theme::Color color, float size) {
  // Read before Dummy, which moves the cursor past the icon.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  draw(which, min, size, color.to_imgui());
}

bool icon_button(framework::window::Window&, Icon which, theme::Color color, float size,
                 std::string_view tooltip) {
  const ImVec2 min = ImGui::GetCursorScreenPos();
  // The tooltip is the button's identity, so tooltips must differ within one ID scope.
  const std::string id = "##icon_" + std::string(tooltip);
  const bool clicked = ImGui::InvisibleButton(id.c_str(), ImVec2(size, size));
  if (ImGui::IsItemHovered()) {
    // Filled before the icon is drawn, so the strokes stay on top.
    ImGui::GetWindowDrawList()->AddRectFilled(
        min, ImVec2(min.x + size, min.y + size), theme::palette().hover.to_imgui(), 6);
    ImGui::SetTooltip("%s", std::string(tooltip).c_str());
  }
  draw(which, min, size, color.to_imgui());
  return clicked;
}

}  // namespace ui::icon_stand_in
