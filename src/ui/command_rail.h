#pragma once

// The bar across the top of the main window: the mark and name, the beta
// badge, "Playing" while a game runs, and the Settings gear and "Add Games"
// on the right. It only reports which control was pressed.

#include <cstdint>
#include <optional>

namespace ui::framework::window {
class Window;
}

namespace ui::command_rail {

enum class RailAction : std::uint8_t {
  AddGames = 0,
  OpenSettings = 1,
};

// The rail's height inside its panel: 7 px, the 32 px row, 7 px.
inline constexpr float HEIGHT = 46.0f;

// Draws the rail. When both controls were activated in one frame, AddGames
// is returned.
std::optional<RailAction> show(framework::window::Window& ui, bool collection_not_empty,
                               bool game_running);

}  // namespace ui::command_rail
