#include "ui/library.h"

#define IMGUI_DEFINE_MATH_OPERATORS
#include <imgui.h>
#include <imgui_internal.h>
#include <imgui_stdlib.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "ui/covers/cache.h"
#include "ui/framework/window.h"
#include "ui/grid.h"
#include "ui/hero.h"
#include "ui/library_screen.h"
#include "ui/onboarding.h"
#include "ui/theme.h"

namespace ui::library {

namespace {

namespace theme = ui::theme;

// A frame without games leaves the focus on the dock's primary button.
void reset_without_games(FocusState& focus, std::size_t columns) {
  focus.count = 0;
  focus.remembered = 0;
  focus.columns = columns;
  focus.dock_buttons = 0;
  focus.zone = FocusZone::DockPrimary;
}

void search_field(std::string& search, bool& focus_search, std::vector<LibraryAction>& actions) {
  const theme::Palette& p = theme::palette();
  ImGui::PushStyleVar(ImGuiStyleVar_FramePadding, ImVec2(12, 7));
  ImGui::PushStyleColor(ImGuiCol_TextDisabled,
                        ImGui::ColorConvertU32ToFloat4(p.text_tertiary.to_imgui()));
  ImGui::SetNextItemWidth(176);
  if (focus_search) {
    ImGui::SetKeyboardFocusHere();
    focus_search = false;
  }
  if (ImGui::InputTextWithHint("##search", "Search\xE2\x80\xA6", &search))
    actions.push_back(LibraryAction::plain(LibraryAction::Tag::SearchChanged));
  if (ImGui::IsItemHovered()) ImGui::SetTooltip("Search titles (Ctrl+F)");
  ImGui::PopStyleColor();
  ImGui::PopStyleVar();
}

float label_width(const std::string& text) {
  return theme::font_for(theme::Family::Proportional, 13)
      ->CalcTextSizeA(13, FLT_MAX, 0, text.c_str())
      .x;
}

void count(const std::string& text) {
  theme::label({text, 13, theme::Family::Proportional, theme::palette().text_tertiary});
}

}  // namespace

std::optional<std::size_t> sync_selection(const rom_manager::GameList& games,
                                          const std::vector<std::size_t>& order,
                                          const std::optional<std::string>& selected_id,
                                          FocusState& focus) {
  const std::size_t shown = order.size();
  const std::size_t previous = focus.count;
  focus.count = shown;
  focus.columns = std::max<std::size_t>(focus.columns, 1);
  focus.remembered = shown > 0 ? std::min(focus.remembered, shown - 1) : 0;

  bool grid_focused = false;
  if (previous == 0 && focus.zone == FocusZone::DockPrimary) {
    // The first frame with games moves the focus into the grid.
    if (shown > 0) {
      focus.zone = FocusZone::Grid;
      focus.index = 0;
      focus.remembered = 0;
      grid_focused = true;
    }
  } else if (focus.zone == FocusZone::DockSecondary && focus.dock_index >= focus.dock_buttons) {
    focus.zone = FocusZone::DockPrimary;
  } else if (focus.zone == FocusZone::Grid) {
    if (shown == 0) {
      focus.zone = FocusZone::DockPrimary;
    } else {
      focus.index = std::min(focus.index, shown - 1);
      focus.remembered = focus.index;
      grid_focused = true;
    }
  }

  std::size_t selected = 0;
  if (selected_id) {
    for (std::size_t position = 0; position < shown; ++position) {
      if (games[order[position]].id == *selected_id) {
        selected = position;
        break;
      }
    }
  }
  if (shown == 0) return std::nullopt;
  focus.remembered = selected;
  if (grid_focused && focus.index != selected) {
    focus.index = selected;
    focus.zone = FocusZone::Grid;
    focus.scroll_to_focus = true;
  }
  return order[selected];
}

std::size_t show(framework::window::Window& ui, ScreenState state,
                 std::vector<LibraryAction>& actions) {
  if (!state.legal_acknowledged) return std::max<std::size_t>(state.focus.columns, 1);
  std::vector<LibraryAction> mine;
  const rom_manager::Library& library = state.library;

  if (library.roms.empty()) {
    reset_without_games(state.focus, 1);
    ImGui::BeginGroup();
    if (auto action = onboarding::show(ui, false)) mine.push_back(*action);
    ImGui::EndGroup();
    actions.insert(actions.end(), mine.begin(), mine.end());
    return 1;
  }

  const rom_manager::CollectionFilter filter{state.search, state.favorites_only,
                                             state.system_filter};
  const std::vector<std::size_t> order = library.collection_order_filtered(filter);
  const std::optional<std::size_t> selection =
      sync_selection(library.roms, order, state.selected_id, state.focus);

  const float available_height = ImGui::GetContentRegionAvail().y;
  const float grid_height =
      std::max(180.0f, available_height - (order.empty() ? 0 : DOCK_HEIGHT) - DOCK_GAP);
  const float available_width = ImGui::GetContentRegionAvail().x;

  // The toolbar.
  const std::vector<rom_manager::System> systems = grid::systems_present(library);
  const bool inline_chips = grid::chips_inline(systems.size(), available_width);
  const std::string label = grid::count_label(order.size(), library.roms.size(), filter);
  const float toolbar_top = ImGui::GetCursorPosY();
  ImGui::BeginGroup();
  if (inline_chips) {
    grid::show_collection_filters(ui, systems, state.favorites_only, state.system_filter, mine);
  } else {
    ImGui::SetCursorPosY(toolbar_top + (34 - 15) / 2);
    count(label);
  }
  ImGui::EndGroup();
  const float right = ImGui::GetWindowContentRegionMax().x;
  const float field_height = ImGui::GetFontSize() + 14;
  ImGui::SameLine();
  ImGui::SetCursorPos(ImVec2(right - 176, toolbar_top + (34 - field_height) / 2));
  search_field(state.search, state.focus_search, mine);
  if (inline_chips) {
    ImGui::SetCursorPos(ImVec2(right - 176 - 6 - label_width(label), toolbar_top + (34 - 15) / 2));
    count(label);
  }
  ImGui::SetCursorPosY(toolbar_top + 34);
  if (!inline_chips && !systems.empty()) {
    ImGui::Dummy(ImVec2(0, 4 - ImGui::GetStyle().ItemSpacing.y));
    grid::show_collection_filters(ui, systems, state.favorites_only, state.system_filter, mine);
  }
  ImGui::Dummy(ImVec2(0, 8 - ImGui::GetStyle().ItemSpacing.y));

  // The grid's scroll area.
  const float scroll_height = std::max(1.0f, grid_height - (ImGui::GetCursorPosY() - toolbar_top));
  std::size_t columns = 1;
  ImGui::BeginChild("##grid", ImVec2(available_width, scroll_height), false,
                    ImGuiWindowFlags_NoBackground);
  const ImGuiStyle& style = ImGui::GetStyle();
  const float usable =
      ImGui::GetContentRegionAvail().x - (style.ScrollbarSize + style.WindowPadding.x);
  const grid::GridLayout layout = grid::grid_layout(usable, state.collection_zoom);
  columns = layout.columns;
  const bool scroll_request =
      std::exchange(state.focus.scroll_to_focus, false) && state.focus.zone == FocusZone::Grid;
  if (!order.empty()) {
    ImGui::Dummy(ImVec2(0, 20 - style.ItemSpacing.y));
    grid::CardContext context;
    context.library = &library;
    context.covers = state.covers;
    context.pass = state.pass;
    if (selection) context.selected_id = library.roms[*selection].id;
    context.zone = state.focus.zone;
    context.focus_index = state.focus.index;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(20, 20));
    // Every row is laid out, so the scroll height is exact, but runs of rows
    // outside the visible part are laid out as one block of their height:
    // with thousands of games a frame costs what the visible rows cost. The
    // row of a scroll target is always drawn, so its card can ask to be
    // scrolled into view.
    const std::size_t rows = (order.size() + columns - 1) / columns;
    const float pitch = grid::card_height(layout.card_width) + 20;
    const float rows_top = ImGui::GetCursorScreenPos().y;
    const ImVec2 clip_min = ImGui::GetWindowDrawList()->GetClipRectMin();
    const ImVec2 clip_max = ImGui::GetWindowDrawList()->GetClipRectMax();
    const auto row_at = [&](float y) {
      const float r = std::floor((y - rows_top) / pitch);
      return r <= 0 ? std::size_t{0} : std::min(rows, static_cast<std::size_t>(r));
    };
    const std::size_t first_visible = row_at(clip_min.y);
    const std::size_t past_visible = std::min(rows, row_at(clip_max.y) + 1);
    const std::optional<std::size_t> target_row =
        scroll_request ? std::optional<std::size_t>(state.focus.index / columns) : std::nullopt;
    const auto skip_rows = [&](std::size_t count) {
      if (count > 0) ImGui::Dummy(ImVec2(1, static_cast<float>(count) * pitch - 20));
    };
    std::size_t skipped = 0;
    for (std::size_t row = 0; row < rows; ++row) {
      if ((row < first_visible || row >= past_visible) && target_row != row) {
        ++skipped;
        continue;
      }
      skip_rows(std::exchange(skipped, 0));
      for (std::size_t column = 0; column < columns; ++column) {
        const std::size_t position = row * columns + column;
        if (position >= order.size()) break;
        if (column > 0) ImGui::SameLine();
        grid::show_card(ui, context, library.roms[order[position]], position,
                        scroll_request && state.focus.index == position, layout.card_width, mine);
      }
    }
    skip_rows(skipped);
    ImGui::PopStyleVar();
  } else if (auto message = grid::empty_message(filter)) {
    ImGui::Dummy(ImVec2(0, 28 - style.ItemSpacing.y));
    theme::label({*message, 14, theme::Family::Proportional, theme::palette().text_tertiary});
    ImGui::Dummy(ImVec2(0, 10 - style.ItemSpacing.y));
    if (theme::secondary_button_min_width(ui, "Clear filters", 0).clicked) {
      mine.push_back(LibraryAction::set_system_filter(std::nullopt));
      if (state.favorites_only)
        mine.push_back(LibraryAction::plain(LibraryAction::Tag::ToggleFavoritesOnly));
      if (!state.search.empty()) {
        state.search.clear();
        mine.push_back(LibraryAction::plain(LibraryAction::Tag::SearchChanged));
      }
    }
  }
  ImGui::EndChild();

  // The focus record follows what was laid out.
  if (!selection) {
    reset_without_games(state.focus, columns);
  } else {
    const auto playability =
        rom_manager::import::playability(library.bios_files, library.roms[*selection]);
    const std::uint8_t buttons = rom_manager::import::can_start(playability) ? 2 : 1;
    const std::size_t shown = order.size();
    state.focus.count = shown;
    state.focus.columns = columns;
    state.focus.dock_buttons = buttons;
    state.focus.remembered = std::min(state.focus.remembered, shown - 1);
    if (state.focus.zone == FocusZone::DockSecondary && state.focus.dock_index >= buttons)
      state.focus.zone = FocusZone::DockPrimary;
    if (state.focus.zone == FocusZone::Grid) {
      if (state.focus.index >= shown) {
        state.focus.index = shown - 1;
        state.focus.remembered = shown - 1;
      } else {
        state.focus.remembered = state.focus.index;
      }
    }
    // The dock's frame, with the hero panel of the selected game inside its
    // margin.
    ImGui::Dummy(ImVec2(0, DOCK_GAP - style.ItemSpacing.y));
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + available_width, min.y + DOCK_HEIGHT);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, theme::palette().surface.to_imgui(), 14);
    dl->AddRect(min, max, theme::palette().border.to_imgui(), 14, 0, 1);
    const rom_manager::RomEntry& game = library.roms[*selection];
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 13));
    ImGui::BeginChild("##dock", ImVec2(available_width, DOCK_HEIGHT), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    if (auto pressed = hero::show(ui, game, playability,
                                  hero::install_indication(state.install, game, playability),
                                  state.focus, library.favorites))
      mine.push_back(hero::command_for(*pressed, game.id));
    ImGui::EndChild();
  }
  actions.insert(actions.end(), mine.begin(), mine.end());
  return columns;
}

}  // namespace ui::library
