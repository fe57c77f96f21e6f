#pragma once

// The library screen's commands and its keyboard and gamepad focus record.
// The screens append commands while they draw; the application object
// carries them out after the frame's panels, in the order they were added.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include <vector>

#include "rom_manager/mod.h"

namespace ui::library {

struct LibraryAction {
  enum class Tag : std::uint8_t {
    Play = 0,
    Select = 1,
    Focus = 2,
    ToggleFavorite = 3,
    ReloadArtwork = 4,
    Delete = 5,
    Edit = 6,
    OpenBiosFolder = 7,
    InstallSupport = 8,
    OpenCoresFolder = 9,
    AddGames = 10,
    OpenImportFolder = 11,
    ToggleFavoritesOnly = 12,
    SetSystemFilter = 13,
    SearchChanged = 14,
  };

  Tag tag = Tag::SearchChanged;
  // The game of Play, Select, ToggleFavorite, ReloadArtwork, Delete, Edit and
  // InstallSupport.
  std::string game_id;
  // The grid position of Focus.
  std::size_t position = 0;
  // The filter of SetSystemFilter; none shows every system.
  std::optional<rom_manager::System> system;

  static LibraryAction with_game(Tag tag, std::string id) {
    LibraryAction action;
    action.tag = tag;
    action.game_id = std::move(id);
    return action;
  }
  static LibraryAction plain(Tag tag) {
    LibraryAction action;
    action.tag = tag;
    return action;
  }
  static LibraryAction focus(std::size_t position) {
    LibraryAction action;
    action.tag = Tag::Focus;
    action.position = position;
    return action;
  }
  static LibraryAction set_system_filter(std::optional<rom_manager::System> system) {
    LibraryAction action;
    action.tag = Tag::SetSystemFilter;
    action.system = system;
    return action;
  }

  bool operator==(const LibraryAction&) const = default;
};

enum class FocusZone : std::uint8_t { DockPrimary = 0, DockSecondary = 1, Grid = 2 };

struct FocusState {
  FocusZone zone = FocusZone::DockPrimary;
  // Position in the dock's secondary buttons (0 Edit, 1 Favorite).
  std::uint8_t dock_index = 0;
  // Focused position in the filtered order while the zone is Grid.
  std::size_t index = 0;
  // The grid's column count in the last frame.
  std::size_t columns = 1;
  // Games in the filtered order in the last frame.
  std::size_t count = 0;
  // Where the focus returns when it re-enters the grid; below `count`.
  std::size_t remembered = 0;
  // Secondary dock buttons of the selected game (0 without a selection).
  std::uint8_t dock_buttons = 0;
  // One-shot: scroll the focused card into view.
  bool scroll_to_focus = false;

  bool operator==(const FocusState&) const = default;
};

// Keeps the focus record in line with this frame's filtered order (indexes
// into `games`) and returns the effective selection as an index into
// `games`: the selected game when it is shown, else the first shown; none
// when nothing is shown. `selected_id` itself is never changed.
std::optional<std::size_t> sync_selection(const rom_manager::GameList& games,
                                          const std::vector<std::size_t>& order,
                                          const std::optional<std::string>& selected_id,
                                          FocusState& focus);

}  // namespace ui::library
