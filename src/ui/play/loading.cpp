/*
 * Draws one frame of a centred column in which each piece moves a running `y` down for the next.
 * It keeps no state between calls: the sliding bar's position comes from ImGui's clock, and each
 * call asks for the next frame. Requests to cancel from the keyboard, the window's close and the
 * button are gathered into the one result.
 */
#include "ui/play/loading.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "rom_manager/title.h"
#include "ui/covers.h"
#include "ui/framework/panels.h"
#include "ui/framework/window.h"
#include "ui/theme.h"

namespace ui::play {

namespace theme = ui::theme;

// A height of 600 gives (600 - 208) / 2 = 196, and 200 would give -4 and so gets the minimum of 8.
// A height of 301.3 gives 46.65, which the grid moves to 46.65625.
float loading_top_space(float available_height) {
  const float space = std::max((available_height - 208.0f) / 2.0f, 8.0f);
  return std::round(space * 32.0f) / 32.0f;
}

namespace {

// A line of text centred horizontally at `y`; the y below it.
float centred_line(ImDrawList* dl, ImFont* font, float size, float centre_x, float y,
                   theme::Color color, std::string_view text) {
  const ImVec2 extent = theme::text_extent(font, size, text);
  dl->AddText(font, size, ImVec2(std::round(centre_x - extent.x / 2), std::round(y)),
              color.to_imgui(), text.data(), text.data() + text.size());
  // Returns the unrounded position, so the rounding used for drawing does not add up from line to
  // line.
  return y + extent.y;
}

}  // namespace

bool loading(framework::window::Window& ui, const rom_manager::RomEntry& entry) {
  // Later code can only turn this on. A cancelled frame is still drawn to the end, so the style
  // pushes below meet their pops.
  bool cancel = ui.input().key_pressed(SDLK_ESCAPE) || ui.input().close_requested();

  const theme::Palette& pal = theme::palette();
  // These three style variables and the colour are undone after the panel, and the pop counts
  // there must match.
  ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
  ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
  ImGui::PushStyleVar(ImGuiStyleVar_WindowRounding, 0);
  ImGui::PushStyleColor(ImGuiCol_WindowBg,
                        ImGui::ColorConvertU32ToFloat4(pal.background.to_imgui()));
  framework::panels::central(ui, "cartvale_loading", [&] {
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    ImDrawList* dl = window->DrawList;
    const ImVec2 origin = window->Pos;
    const float width = window->Size.x;
    const float centre_x = origin.x + width / 2;
    ImFont* regular = theme::font_for(theme::Family::Proportional);

    float y = origin.y + loading_top_space(window->Size.y);

    // The mark is 33 wide: three bars of 9 set 12 apart, or 2 * 12 + 9.
    const float mark_left = std::round(centre_x - 33.0f / 2);
    const theme::Color bars[] = {theme::Color::rgb(0xFF6B5E), theme::Color::rgb(0x8FD46A),
                                 theme::Color::rgb(0x7FA8FF)};
    for (int i = 0; i < 3; ++i) {
      const float x = mark_left + 12.0f * static_cast<float>(i);
      dl->AddRectFilled(ImVec2(x, y), ImVec2(x + 9, y + 36), bars[i].to_imgui());
    }
    y += 36 + 22;

    y = centred_line(dl, regular, 13.5f, centre_x, y, pal.text_secondary,
                     rom_manager::label(entry.system));
    y += 4;
    const theme::StyledText title =
        theme::t_card(rom_manager::title::display_title(entry.title)).with_size(26);
    // The styled title may carry no colour of its own, in which case the theme's text colour is
    // used.
    y = centred_line(dl, theme::font_for(title.family), title.size, centre_x, y,
                     title.color.value_or(pal.text), title.text);
    y += 18;

    const float track_left = std::round(centre_x - 100);
    dl->AddRectFilled(ImVec2(track_left, y), ImVec2(track_left + 200, y + 4), pal.border.to_imgui(),
                      2);
    const float t = static_cast<float>(ImGui::GetTime());
    // Maps the sine's -1 to 1 onto 0 to 150. The track is 200 wide and the slider 50, so at 150
    // its right edge just meets the track's end. One sweep there and back takes 2π / 3, about 2.1
    // seconds.
    const float offset = (std::sin(3.0f * t) * 0.5f + 0.5f) * 150.0f;
    dl->AddRectFilled(ImVec2(track_left + offset, y), ImVec2(track_left + offset + 50, y + 4),
                      ui::covers::entry_color(entry).to_imgui(), 2);
    y += 4 + 10;

    y = centred_line(dl, regular, 15.5f, centre_x, y, pal.text, "Loading…");
    y += 20;

    // The button is laid out by the toolkit so that it can be clicked and
    // activated from the keyboard; measure it first to centre it.
    const std::string_view cancel_text = "Cancel  ·  Esc";
    const float button_width = std::max(theme::text_extent(regular, 14, cancel_text).x + 32, 0.0f);
    ImGui::SetCursorScreenPos(ImVec2(std::round(centre_x - button_width / 2), y));
    if (theme::secondary_button_min_width(ui, cancel_text, 0).clicked) cancel = true;
  });
  ImGui::PopStyleColor();
  ImGui::PopStyleVar(3);

  // About 60 frames a second. Without this the bar would move only when something else caused a
  // redraw.
  ui.request_repaint_after(std::chrono::milliseconds(16));
  return cancel;
}

}  // namespace ui::play
