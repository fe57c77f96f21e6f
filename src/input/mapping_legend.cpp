// The pause menu's controls legend.

#include <algorithm>
#include <tuple>

#include "input/mapping.h"
#include "libretro/api.h"

namespace input::mapping {
namespace {

using rom_manager::System;

std::string join(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += " · ";
    out += part;
  }
  return out;
}

}  // namespace

std::vector<std::pair<std::string, std::string>> keyboard_legend_lines(const SystemInputMap& map,
                                                                       System system) {
  std::vector<std::pair<std::string, std::string>> rows;

  std::array<std::vector<std::string>, 4> direction_keys;
  std::vector<std::string> moves;
  // Keeps the keys twice: per direction for the group test below, and as one flat list for the
  // text of the "Move" row.
  for (std::size_t i = 0; i < DIRECTIONS.size(); ++i) {
    direction_keys[i] = sources_for_button(map, false, DIRECTIONS[i]);
    for (const auto& key : direction_keys[i]) {
      if (std::find(moves.begin(), moves.end(), key) == moves.end()) moves.push_back(key);
    }
  }

  struct Group {
    std::array<std::string_view, 4> keys;
    std::string_view label;
  };
  // The keys stand in the order of DIRECTIONS (up, down, left, right), because each is looked up
  // in the direction with the same index. W bound to down therefore does not count towards "WASD".
  constexpr std::array<Group, 2> GROUPS = {{
      {{"ArrowUp", "ArrowDown", "ArrowLeft", "ArrowRight"}, "Arrows"},
      {{"W", "S", "A", "D"}, "WASD"},
  }};
  for (const Group& group : GROUPS) {
    bool complete = true;
    for (std::size_t i = 0; i < 4; ++i) {
      const auto& keys = direction_keys[i];
      complete = complete && std::find(keys.begin(), keys.end(), group.keys[i]) != keys.end();
    }
    if (!complete) continue;
    // A complete group replaces its four keys by one label. The built-in map has eight movement
    // keys and ends up as "Arrows · WASD"; with W unbound it gives "Arrows · A · D · S".
    std::erase_if(moves, [&](const std::string& key) {
      return std::find(group.keys.begin(), group.keys.end(), key) != group.keys.end();
    });
    moves.emplace_back(group.label);
  }
  // False sorts before true, so "Arrows" comes first, "WASD" second and single keys follow by
  // name.
  std::stable_sort(moves.begin(), moves.end(), [](const std::string& a, const std::string& b) {
    auto rank = [](const std::string& s) {
      return std::make_tuple(s != "Arrows", s != "WASD", std::string_view(s));
    };
    return rank(a) < rank(b);
  });
  if (!moves.empty()) rows.emplace_back("Move", join(moves));

  for (uint32_t id : system_buttons(system)) {
    if (std::find(DIRECTIONS.begin(), DIRECTIONS.end(), id) != DIRECTIONS.end()) continue;
    auto keys = sources_for_button(map, false, id);
    if (keys.empty()) continue;
    std::string_view label = button_label(system, id);
    // Without a bracket, find gives npos and substr keeps the whole label: "A (right)" becomes
    // "A", "Select / Coin" stays.
    label = label.substr(0, label.find(" ("));
    rows.emplace_back(std::string(label), join(keys));
  }
  // Added whatever the map holds, so the legend is never empty.
  rows.emplace_back("Pause", "Esc");
  return rows;
}

}  // namespace input::mapping
