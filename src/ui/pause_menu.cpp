/*
 * Turns a frame's keys, pad bits and pointer into one chosen entry, and draws the card that shows
 * the choices. The keyboard, gamepad and drawing methods each rebuild the entry list from
 * `has_resume_point` and clamp the shared `selected` index to it before use, so the list may
 * change length between calls. They return the choice and leave acting on it to the caller.
 * `layout` works out the card's measurements without drawing, and `show` then places the title,
 * rows, message and legend from them.
 */
#include "ui/pause_menu.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "ui/framework/input.h"
#include "ui/framework/window.h"
#include "ui/icons.h"
#include "ui/theme.h"

namespace ui::pause_menu {

namespace fw_input = ui::framework::input;

// The views returned point at string literals, so they stay valid for the whole run.
std::string_view item_label(PauseItem item) {
  switch (item) {
    case PauseItem::Resume:
      return "Resume";
    case PauseItem::SaveResumePoint:
      return "Save resume point";
    case PauseItem::LoadResumePoint:
      return "Load resume point";
    case PauseItem::MapControls:
      return "Map controls…";
    case PauseItem::Restart:
      return "Restart";
    case PauseItem::ExitToLibrary:
      return "Exit to library";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets a compiler
  // with switch warnings point at an entry that has no label.
  return "";
}

namespace {

// The first row starts 58 below the card's top, and the other 16 is the margin left under the
// rows. `show` adds the same 58 by hand, so the two must change together.
constexpr float HEADER = 58 + 16;
// Extra card height for the message line, which `show` draws 8 below the last row.
constexpr float MESSAGE_SPACE = 30;
constexpr float ROW = 44;
constexpr float MIN_ROW = 30;
constexpr float LEGEND_ROW = 16;
constexpr float LEGEND_PAD = 24;

// Bit positions follow libretro's joypad button ids, so these masks must match the numbering used
// in `buttons`.
constexpr std::uint16_t PAD_B = 1u << 0;
constexpr std::uint16_t PAD_START = 1u << 3;
constexpr std::uint16_t PAD_UP = 1u << 4;
constexpr std::uint16_t PAD_DOWN = 1u << 5;
constexpr std::uint16_t PAD_A = 1u << 8;

// Needs a count of at least 1, as 0 would wrap `count - 1` round to a huge index. The callers pass
// the size of `items`, which is 5 or 6.
std::size_t step_up(std::size_t selected, std::size_t count) {
  return selected == 0 ? count - 1 : selected - 1;
}
std::size_t step_down(std::size_t selected, std::size_t count) {
  return selected + 1 >= count ? 0 : selected + 1;
}

// Takes every unconsumed press of `key` made without Ctrl (the toolkit's
// empty-modifier rule); the number taken.
int take_all(fw_input::FrameInput& input, SDL_Keycode key) {
  // The count matters as well as the consuming: two presses of Down that arrive in one frame move
  // the selection two rows.
  int taken = 0;
  while (input.consume_key(fw_input::Modifiers{}, key)) ++taken;
  return taken;
}

}  // namespace

// With 6 entries, no message and 3 legend rows the full card needs 74 + 6 * 44 + 72 = 410 points.
// An area 600 high leaves room for 584, so everything fits. At 400 the room is 384: the legend
// goes, the rows stay at 44 and the card is 338 high. At 300 the room is 284 and the rows shrink
// to (284 - 74) / 6 = 35.
Layout layout(float area_width, float area_height, std::size_t entries, bool message,
              std::size_t legend_rows) {
  Layout out;
  // Leaves 8 points on either side in a narrow area, so 300 wide gives a card of 284. The floor of
  // 1 keeps the width positive however small the area is.
  out.card_width = std::max(1.0f, std::min(360.0f, area_width - 16));
  const float header = HEADER + (message ? MESSAGE_SPACE : 0);
  // At least one row is counted, which keeps the division below from being by zero.
  const float n = static_cast<float>(std::max<std::size_t>(entries, 1));
  const float legend = static_cast<float>(legend_rows) * LEGEND_ROW + LEGEND_PAD;
  const float room = area_height - 16;
  if (room >= header + n * ROW + legend) {
    out.row_height = ROW;
    out.legend = true;
    out.card_height = header + n * ROW + legend;
  } else {
    // Once the rows reach the minimum the card can be taller than the room: an area 200 high with
    // 6 entries and no message gives 74 + 6 * 30 = 254.
    out.row_height = std::clamp((room - header) / n, MIN_ROW, ROW);
    out.legend = false;
    out.card_height = header + n * out.row_height;
  }
  return out;
}

// The position in this list is both the row on screen and the meaning of `selected`. Index 2 is
// LoadResumePoint when a resume point exists and MapControls when none does, so an index must be
// looked up in a list built with the same flag.
std::vector<PauseItem> PauseMenu::items(bool has_resume_point) {
  std::vector<PauseItem> out{PauseItem::Resume, PauseItem::SaveResumePoint};
  if (has_resume_point) out.push_back(PauseItem::LoadResumePoint);
  out.insert(out.end(), {PauseItem::MapControls, PauseItem::Restart, PauseItem::ExitToLibrary});
  return out;
}

// Keeps the number, not the entry, when the list gets shorter: 5 in a list of six becomes 4 in a
// list of five, which is the last row in both.
void PauseMenu::clamp(std::size_t count) {
  if (count == 0) {
    selected = 0;
  } else if (selected >= count) {
    selected = count - 1;
  }
}

std::optional<PauseItem> PauseMenu::handle_input(framework::window::Window& ui,
                                                 bool has_resume_point) {
  return handle_input(ui.input(), has_resume_point);
}

// Moves are applied before the confirm keys are looked at, so Down and Enter in the same frame
// choose the row moved to. Escape is applied last and replaces that choice, though the selection
// keeps its move.
std::optional<PauseItem> PauseMenu::handle_input(fw_input::FrameInput& input,
                                                 bool has_resume_point) {
  const std::vector<PauseItem> entries = items(has_resume_point);
  clamp(entries.size());

  // Held Escape must not flip the game between paused and running at the key
  // repeat rate: only a fresh press resumes. Its repeats are still taken so
  // that nothing else acts on them.
  bool escape = false;
  // Must run before Escape is taken below, because it looks for presses that are still unconsumed
  // and `take_all` does not tell fresh presses from repeats.
  for (const fw_input::KeyPress& press : input.key_presses()) {
    if (press.key == SDLK_ESCAPE && !press.consumed && !press.repeat &&
        press.modifiers.matches_logically(fw_input::Modifiers{})) {
      escape = true;
    }
  }
  take_all(input, SDLK_ESCAPE);

  // Ups run before downs whatever order they were pressed in. As both wrap, the final row is the
  // same: from row 0 of 6, one up and two downs go 5, 0, 1.
  const int up = take_all(input, SDLK_UP) + take_all(input, SDLK_w);
  for (int i = 0; i < up; ++i) selected = step_up(selected, entries.size());
  const int down = take_all(input, SDLK_DOWN) + take_all(input, SDLK_s);
  for (int i = 0; i < down; ++i) selected = step_down(selected, entries.size());

  std::optional<PauseItem> chosen;
  // Adding the counts makes all three calls run. A short-circuiting `||` would leave the later
  // keys unconsumed once one had matched.
  const int confirm =
      take_all(input, SDLK_RETURN) + take_all(input, SDLK_KP_ENTER) + take_all(input, SDLK_SPACE);
  // In range because `clamp` and the step functions keep `selected` below the size of this same
  // list.
  if (confirm > 0) chosen = entries[selected];
  if (escape) chosen = PauseItem::Resume;
  return chosen;
}

// Depends on being called with the current bits frame after frame, since a press is found by
// comparing them with those of the previous call.
std::optional<PauseItem> PauseMenu::handle_gamepad(std::uint16_t buttons, bool has_resume_point) {
  const std::vector<PauseItem> entries = items(has_resume_point);
  clamp(entries.size());
  // Keeps the bits that are set now and were clear last time: with 0x10 before and 0x11 now, the
  // result is 0x01, so a held UP does not move again.
  const std::uint16_t pressed = static_cast<std::uint16_t>(buttons & ~prev_buttons);
  // Stored ahead of the returns below. Otherwise a button that chose an entry would still look new
  // on the next call.
  prev_buttons = buttons;

  if (pressed & PAD_UP) selected = step_up(selected, entries.size());
  if (pressed & PAD_DOWN) selected = step_down(selected, entries.size());
  // Tested after the moves and before A, so UP with B chooses the new row, and B with A chooses
  // the entry instead of resuming.
  if (pressed & (PAD_B | PAD_START)) return entries[selected];
  if (pressed & PAD_A) return PauseItem::Resume;
  return std::nullopt;
}

namespace {

using theme::Color;

ImU32 col(Color c) { return c.to_imgui(); }

// The position is rounded to whole points. The end pointer is passed because a string_view need
// not be null-terminated.
void text_at(ImDrawList* dl, ImFont* font, float size, ImVec2 pos, Color color,
             std::string_view text) {
  dl->AddText(font, size, ImVec2(std::round(pos.x), std::round(pos.y)), col(color), text.data(),
              text.data() + text.size());
}

void text_centred(ImDrawList* dl, ImFont* font, float size, ImVec2 centre, Color color,
                  std::string_view text) {
  const ImVec2 extent = theme::text_extent(font, size, text);
  text_at(dl, font, size, ImVec2(centre.x - extent.x / 2, centre.y - extent.y / 2), color, text);
}

icons::Icon icon_of(PauseItem item) {
  switch (item) {
    case PauseItem::Resume:
      return icons::Icon::Play;
    case PauseItem::SaveResumePoint:
      return icons::Icon::Save;
    case PauseItem::LoadResumePoint:
      return icons::Icon::Download;
    case PauseItem::MapControls:
      return icons::Icon::Gamepad;
    case PauseItem::Restart:
      return icons::Icon::Restart;
    case PauseItem::ExitToLibrary:
      return icons::Icon::Close;
  }
  return icons::Icon::Play;
}

}  // namespace

// Hover and click change the same `selected` that the keyboard and pad methods move, so the inputs
// share one highlight. Drawing goes straight to the window's draw list at computed positions, not
// through ImGui's layout cursor.
std::optional<PauseItem> PauseMenu::show(framework::window::Window&, const Area& area,
                                         std::string_view title, bool has_resume_point,
                                         const input::mapping::SystemInputMap& player1_map,
                                         rom_manager::System system) {
  theme::sync_style();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  // ImGui sets SkipItems when the window's contents need not be submitted, for example while it is
  // collapsed.
  if (window == nullptr || window->SkipItems) return std::nullopt;
  const std::vector<PauseItem> entries = items(has_resume_point);
  clamp(entries.size());

  const theme::Palette& pal = theme::palette();
  ImDrawList* dl = window->DrawList;
  ImFont* regular = theme::font_for(theme::Family::Proportional);
  ImFont* strong = theme::font_for(theme::Family::Strong);

  dl->AddRectFilled(ImVec2(area.min_x, area.min_y), ImVec2(area.max_x, area.max_y),
                    IM_COL32(0, 0, 0, 150));

  // Fetched before the layout because its number of lines decides the card's height and whether
  // the legend fits.
  const auto legend = input::mapping::keyboard_legend_lines(player1_map, system);
  const Layout lay =
      layout(area.width(), area.height(), entries.size(), message.has_value(), legend.size());
  // Rounded so that the card's edges start on whole points: a card of 360 in an area 800 wide
  // starts 220 from its left.
  const float left = std::round(area.min_x + (area.width() - lay.card_width) / 2);
  const float top = std::round(area.min_y + (area.height() - lay.card_height) / 2);
  const ImVec2 card_min(left, top), card_max(left + lay.card_width, top + lay.card_height);

  dl->AddRectFilled(card_min, card_max,
                    col(theme::scale_linear(pal.surface, 0.96f).with_alpha(245)), 14);
  dl->AddRect(card_min, card_max, col(pal.border), 14, 0, 1);

  text_centred(dl, strong, 19, ImVec2(left + lay.card_width / 2, top + 30), pal.text, title);

  std::optional<PauseItem> clicked;
  const float rows_top = top + 58;
  const bool pointer_moved = ImGui::GetIO().MouseDelta.x != 0 || ImGui::GetIO().MouseDelta.y != 0;
  // The rows use their index as id, and this scope keeps those small integers apart from other
  // integer ids in the window.
  ImGui::PushID("pause_item");
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const ImVec2 row_min(left + 16, rows_top + static_cast<float>(i) * lay.row_height);
    const ImVec2 row_max(left + lay.card_width - 16, row_min.y + lay.row_height);
    const ImGuiID id = window->GetID(static_cast<int>(i));
    // On a very narrow card the right edge would fall left of the row's start, so the hit box is
    // kept at least 1 point wide.
    const ImRect bb(row_min, ImVec2(std::max(row_min.x + 1, row_max.x), row_max.y));
    bool hovered = false, held = false;
    bool pressed = false;
    // ItemAdd returns false for a row that is clipped away. Its button logic is then skipped and
    // it cannot be hovered or pressed.
    if (ImGui::ItemAdd(bb, id)) pressed = ImGui::ButtonBehavior(bb, id, &hovered, &held);
    // A pointer resting over the card must not undo what the arrow keys did:
    // hovering selects a row when the pointer moves onto it.
    if (hovered && pointer_moved) selected = i;
    if (pressed) {
      selected = i;
      clicked = entries[i];
    }

    // Read after hover and click have been applied, so a row lights up in the same frame that
    // selects it.
    const bool is_selected = selected == i;
    if (is_selected) {
      dl->AddRectFilled(row_min, row_max, col(pal.card), 10);
      dl->AddRectFilled(ImVec2(row_min.x, row_min.y + 8), ImVec2(row_min.x + 3, row_max.y - 8),
                        col(pal.text), 2);
    }
    const Color ink = is_selected ? pal.text : pal.text_secondary;
    const float mid_y = (row_min.y + row_max.y) / 2;
    const float icon_x = row_min.x + 28;
    icons::paint(dl, ImRect(icon_x - 9, mid_y - 9, icon_x + 9, mid_y + 9), icon_of(entries[i]),
                 ink);
    const float size = is_selected ? 17 : 16;
    const std::string_view text = item_label(entries[i]);
    const ImVec2 extent = theme::text_extent(regular, size, text);
    text_at(dl, regular, size, ImVec2(row_min.x + 48, mid_y - extent.y / 2), ink, text);
  }
  ImGui::PopID();

  const float rows_bottom = rows_top + static_cast<float>(entries.size()) * lay.row_height;
  if (message) {
    const ImVec2 extent = theme::text_extent(regular, 13.5f, *message);
    text_at(dl, regular, 13.5f, ImVec2(left + (lay.card_width - extent.x) / 2, rows_bottom + 8),
            pal.warning, *message);
  }

  if (lay.legend) {
    // The message starts 8 below the rows at size 13.5, so the divider drops from 10 to 30 to
    // clear it.
    const float divider_y = rows_bottom + (message ? 30.0f : 10.0f);
    dl->AddRectFilled(ImVec2(left + 20, divider_y),
                      ImVec2(left + lay.card_width - 20, divider_y + 1),
                      col(theme::scale_linear(pal.border, 0.70f).with_alpha(179)));
    float y = divider_y + 8;
    for (const auto& [label, keys] : legend) {
      text_at(dl, regular, 12, ImVec2(left + 28, y), pal.text_tertiary, label);
      const ImVec2 extent = theme::text_extent(regular, 12, keys);
      text_at(dl, regular, 12, ImVec2(left + lay.card_width - 28 - extent.x, y), pal.text_secondary,
              keys);
      // The same step that `layout` counts for each legend row, which keeps the lines inside the
      // card. With 3 rows and no message they span 18 to 66 below the entries, and the card ends
      // at 88.
      y += LEGEND_ROW;
    }
  }
  return clicked;
}

}  // namespace ui::pause_menu
