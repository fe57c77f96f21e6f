/*
 * Draws a bar along the top of the current ImGui window and returns the action clicked in this
 * frame, if any. One row cursor starts 16 pixels inside the left edge and takes the mark, name,
 * badge and playing sign; another starts 16 pixels inside the right edge and takes the buttons.
 * Each item's size is given to `place` before it is drawn, so texts are measured first.
 */
#include "ui/command_rail.h"

#include <imgui.h>

#include "ui/icons.h"
#include "ui/row_cursor.h"
#include "ui/theme.h"

namespace ui::command_rail {

namespace {

namespace theme = ui::theme;
using row_cursor::RowCursor;

constexpr float ROW_HEIGHT = 32.0f;

// The mark's three bars and the badge keep their colours in both palettes.
constexpr theme::Color BAR_COLORS[] = {theme::Color::rgb(0xFF6B5E), theme::Color::rgb(0x8FD46A),
                                       theme::Color::rgb(0x7FA8FF)};
constexpr theme::Color BADGE_FILL = theme::Color::rgb(0xFFD167);
constexpr theme::Color BADGE_TEXT = theme::Color::rgb(0x1C1C1E);

void label_at(RowCursor& row, theme::StyledText text) {
  ImFont* font = theme::font_for(text.family, text.size);
  // Measured with the same font and size that the label names, so that the reserved place matches
  // the text drawn.
  row.place(row_cursor::text_width(font, text.size, text.text),
            row_cursor::text_height(font, text.size, text.text));
  theme::label(text);
}

void mark(RowCursor& row) {
  row.place(25, ROW_HEIGHT);
  // Read before the Dummy, which moves the cursor on. The Dummy takes up the space in the layout,
  // since shapes added to the draw list take up none.
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(25, ROW_HEIGHT));
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const float top = min.y + (ROW_HEIGHT - 18) / 2;
  for (int i = 0; i < 3; ++i) {
    // Bars 7 wide at steps of 9 start at 0, 9 and 18, so the last one ends at 25, the width
    // reserved above.
    const float left = min.x + 9.0f * static_cast<float>(i);
    dl->AddRectFilled(ImVec2(left, top), ImVec2(left + 7, top + 18), BAR_COLORS[i].to_imgui());
  }
}

void badge(RowCursor& row) {
  row.place(44, 19);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(44, 19));
  // ImGui answers this for the last item submitted, so it must directly follow the badge's Dummy.
  const bool hovered = ImGui::IsItemHovered();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->AddRectFilled(min, ImVec2(min.x + 44, min.y + 19), BADGE_FILL.to_imgui(), 5);
  ImFont* font = theme::font_for(theme::Family::Display, 13);
  const float w = row_cursor::text_width(font, 13, "BETA");
  const float h = row_cursor::text_height(font, 13, "BETA");
  // Half of the space left over on each axis goes before the text, which centres it in the 44 by
  // 19 badge.
  dl->AddText(font, 13, ImVec2(min.x + (44 - w) / 2, min.y + (19 - h) / 2), BADGE_TEXT.to_imgui(),
              "BETA");
  if (hovered) ImGui::SetTooltip("Beta has its own game library and saves.");
}

void playing(RowCursor& row) {
  row.space(10);
  row.place(8, 20);
  const ImVec2 min = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(8, 20));
  // The centre of the 8 by 20 place, where a radius of 3 leaves one pixel free on the left and
  // right.
  ImGui::GetWindowDrawList()->AddCircleFilled(ImVec2(min.x + 4, min.y + 10), 3,
                                              theme::palette().success.to_imgui());
  label_at(row, theme::StyledText{"Playing", 12.5f, theme::Family::Proportional,
                                  theme::palette().text_tertiary});
}

}  // namespace

std::optional<RailAction> show(framework::window::Window& ui, bool collection_not_empty,
                               bool game_running) {
  const ImVec2 origin = ImGui::GetWindowPos();
  const float width = ImGui::GetWindowWidth();
  const float top = origin.y + 7;

  RowCursor left(origin.x + 16, top, ROW_HEIGHT, false);
  mark(left);
  label_at(left, theme::StyledText{"CartVale", 22, theme::Family::Display, std::nullopt});
  badge(left);
  if (game_running) playing(left);

  std::optional<RailAction> action;
  RowCursor right(origin.x + width - 16, top, ROW_HEIGHT, true);
  right.place(32, 32);
  const theme::Response gear =
      icons::icon_button(ui, icons::Icon::Gear, theme::palette().text_secondary, 32);
  if (gear.hovered) ImGui::SetTooltip("Settings");
  // The action stays empty in a frame without a click on either button.
  if (gear.clicked) action = RailAction::OpenSettings;
  // With an empty collection the bar leaves this button out and shows only the gear on the right.
  if (collection_not_empty) {
    ImFont* font = theme::font_for(theme::Family::Proportional, 14);
    // The width must be known before the button exists, so it is worked out from the same caption;
    // change both texts together.
    right.place(row_cursor::button_width(font, 14, "Add Games"), 32);
    const theme::Response add = theme::secondary_button_min_width(ui, "Add Games", 0);
    if (add.hovered) ImGui::SetTooltip("Add Games (Ctrl+O)");
    if (add.clicked) action = RailAction::AddGames;
  }
  // Keep the panel's content size at the rail's height.
  ImGui::SetCursorScreenPos(ImVec2(origin.x, origin.y + HEIGHT - 1));
  // Moving the cursor alone does not reliably extend the content, so a one-pixel item is submitted
  // whose lower edge lies exactly at `HEIGHT`.
  ImGui::Dummy(ImVec2(1, 1));
  return action;
}

}  // namespace ui::command_rail
