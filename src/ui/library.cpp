/*
 * Lays out the library screen, with the game grid above and a dock for the selected game below,
 * and keeps the focus record matched to what is shown. Each frame the collection is filtered into
 * an order of indexes, `sync_selection` fits the focus to that order and picks the effective
 * selection, and then the grid and the dock draw from both. The sync has to come before the
 * drawing, and the focus is checked once more after the grid has reported its column count. Clicks
 * are not carried out here but collected as actions for the caller. A library without games shows
 * the onboarding instead.
 */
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
  // A count of 0 together with `DockPrimary` is the state in which `sync_selection` moves the
  // focus into the grid once games appear, so these two belong together.
  focus.count = 0;
  focus.remembered = 0;
  focus.columns = columns;
  focus.dock_buttons = 0;
  focus.zone = FocusZone::DockPrimary;
}

}  // namespace

// Works in two passes: first the zone and position are made valid for the new number of games,
// then the selected id is looked up and overrules the position. `order` holds indexes into
// `games`, while the focus holds positions in `order`; the two must not be mixed.
std::optional<std::size_t> sync_selection(const rom_manager::GameList& games,
                                          const std::vector<std::size_t>& order,
                                          const std::optional<std::string>& selected_id,
                                          FocusState& focus) {
  const std::size_t shown = order.size();
  // Read before `count` is overwritten, because the change from no games to some games is detected
  // from it.
  const std::size_t previous = focus.count;
  focus.count = shown;
  focus.columns = std::max<std::size_t>(focus.columns, 1);
  // The test for zero matters: `shown - 1` is unsigned and would wrap to a huge value for an empty
  // order.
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

  // Position 0 stands when there is no selected id or the filter hides that game. With the order
  // {4, 7, 9} and game 7 selected, the position is 1 and the result 7; with {4, 9} it is position
  // 0 and game 4.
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
  // Scrolls only when the selection really moves the grid focus, so an unchanged selection does
  // not request a scroll each frame. A focus in the dock stays there.
  if (grid_focused && focus.index != selected) {
    focus.index = selected;
    focus.zone = FocusZone::Grid;
    focus.scroll_to_focus = true;
  }
  return order[selected];
}

// Returns the grid's column count, at least 1 on the paths that draw no grid, and appends this
// frame's commands to `actions` without touching those already there.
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
  // The dock's height is reserved only when a game is shown, since the dock is not drawn
  // otherwise. The grid keeps at least 180 even in a low window, and the content may then exceed
  // the available height.
  const float grid_height =
      std::max(180.0f, available_height - (order.empty() ? 0 : DOCK_HEIGHT) - DOCK_GAP);
  const float available_width = ImGui::GetContentRegionAvail().x;

  const std::size_t columns =
      grid::show(ui,
                 {library, order, selection, filter, state.collection_zoom, grid_height,
                  state.search, state.focus_search, state.focus, state.covers, state.pass},
                 mine);
  const ImGuiStyle& style = ImGui::GetStyle();

  // The focus record follows what was laid out.
  if (!selection) {
    reset_without_games(state.focus, columns);
  } else {
    const auto playability =
        rom_manager::import::playability(library.bios_files, library.roms[*selection]);
    // A game that can start has dock indexes 0 and 1, one that cannot has only 0. A focus on index
    // 1 then falls back to the primary button below.
    const std::uint8_t buttons = rom_manager::import::can_start(playability) ? 2 : 1;
    const std::size_t shown = order.size();
    state.focus.count = shown;
    state.focus.columns = columns;
    state.focus.dock_buttons = buttons;
    // A selection exists in this branch, so `shown` is at least 1 and the subtraction cannot wrap.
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
    // The frame goes into the parent window's draw list, so the child opened below draws over it;
    // that child has no background of its own that would cover the frame.
    const ImVec2 min = ImGui::GetCursorScreenPos();
    const ImVec2 max(min.x + available_width, min.y + DOCK_HEIGHT);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    dl->AddRectFilled(min, max, theme::palette().surface.to_imgui(), 14);
    dl->AddRect(min, max, theme::palette().border.to_imgui(), 14, 0, 1);
    const rom_manager::RomEntry& game = library.roms[*selection];
    // ImGui reads the padding in `BeginChild`, so it is popped right afterwards and does not reach
    // windows opened inside. A child without a border ignores the padding unless
    // `AlwaysUseWindowPadding` is set.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(18, 13));
    ImGui::BeginChild("##dock", ImVec2(available_width, DOCK_HEIGHT), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar |
                          ImGuiWindowFlags_AlwaysUseWindowPadding);
    ImGui::PopStyleVar();
    // The command carries the id of the game drawn here, which is the effective selection and can
    // differ from `selected_id` while a filter hides that game.
    if (auto pressed = hero::show(ui, game, playability,
                                  hero::install_indication(state.install, game, playability),
                                  state.focus, library.favorites))
      mine.push_back(hero::command_for(*pressed, game.id));
    // Must run whatever `BeginChild` returned.
    ImGui::EndChild();
  }
  actions.insert(actions.end(), mine.begin(), mine.end());
  return columns;
}

}  // namespace ui::library
