#pragma once

// Which keyboard keys and gamepad buttons drive which libretro joypad button,
// per system and player: the built-in map, each system's button set and
// labels, the binding rule of the control mapper, the pause menu's controls
// legend, and the edited maps stored in input_maps.json.

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <utility>
#include <vector>

#include "input/gamepad.h"
#include "io/error.h"
#include "libretro/api.h"
#include "rom_manager/mod.h"

namespace input::mapping {

namespace fs = std::filesystem;

// The control map of one system and one player. Names map to joypad ids; a
// map read from the file may hold ids of 16 and above, which are kept and
// saved but never drive a button.
struct SystemInputMap {
  std::map<std::string, uint32_t> keyboard;
  std::map<std::string, uint32_t> gamepad;

  bool operator==(const SystemInputMap&) const = default;
};

// The content of input_maps.json.
struct InputMapsFile {
  uint32_t version = 1;
  std::map<std::string, SystemInputMap> systems;
};

// The joypad ids of the d-pad: up, down, left, right.
inline constexpr std::array<uint32_t, 4> DIRECTIONS = {
    RETRO_DEVICE_ID_JOYPAD_UP, RETRO_DEVICE_ID_JOYPAD_DOWN, RETRO_DEVICE_ID_JOYPAD_LEFT,
    RETRO_DEVICE_ID_JOYPAD_RIGHT};

// The name of a gamepad library button, or none.
std::optional<std::string_view> gamepad_button_name(gamepad::Button button);

// The built-in map, the same for every system and player.
SystemInputMap default_system_map();

// The joypad ids a system uses, in the order the control mapper asks for them.
std::vector<uint32_t> system_buttons(rom_manager::System system);

// The display text of a joypad button in the system's controller family;
// "Button" for ids above 15.
std::string_view button_label(rom_manager::System system, uint32_t id);

// The names bound to `id` in the gamepad part (`gamepad` true) or the keyboard
// part, in the map's key order.
std::vector<std::string> sources_for_button(const SystemInputMap& map, bool gamepad, uint32_t id);

// The binding rule: the button loses every key (or pad button) it had on that
// device, then the name drives the button and nothing else.
void bind_keyboard_key(SystemInputMap& map, const std::string& name, uint32_t id);
void bind_gamepad_button(SystemInputMap& map, const std::string& name, uint32_t id);

// The rows (label, keys) of the pause menu's controls legend, from the
// keyboard part of player 1's map.
std::vector<std::pair<std::string, std::string>> keyboard_legend_lines(const SystemInputMap& map,
                                                                       rom_manager::System system);

// The store key of a system's player (1 to 4): "Nes", "Nes:P2", ...
std::string map_key(rom_manager::System system, int player);

// input_maps.json as text and back. A parse error's text carries the line and
// column.
tl::expected<InputMapsFile, std::string> parse_input_maps(std::string_view text);
std::string serialize_input_maps(const InputMapsFile& file);

// The control maps the user edited, as stored in input_maps.json.
class InputMapStore {
 public:
  // An empty store for the file in `data_dir`; nothing is read.
  explicit InputMapStore(const fs::path& data_dir);

  // Reads the store of the data directory. An absent file gives an empty
  // store; a damaged one is logged, set aside as "damaged" and gives an empty
  // store.
  static InputMapStore load(const fs::path& data_dir);

  // The map a port plays with: the built-in map, whose keyboard and gamepad
  // parts are each replaced by the stored ones when those are not empty.
  SystemInputMap effective_map(const std::string& key) const;
  // The effective maps of a system's four players.
  std::array<SystemInputMap, 4> port_maps(rom_manager::System system) const;

  // Stores the edited maps of the players whose map differs from the one their
  // port used when the mapper opened, and writes the file. On failure nothing
  // in memory changes.
  io::Status save(rom_manager::System system, const std::array<SystemInputMap, 4>& edited,
                  const std::array<SystemInputMap, 4>& opened);

  const fs::path& path() const { return path_; }
  const std::map<std::string, SystemInputMap>& systems() const { return systems_; }

 private:
  fs::path path_;
  std::map<std::string, SystemInputMap> systems_;
  // The file existed but could not be read: it holds maps we could not load,
  // so it is set aside before the first save replaces it.
  bool keep_unreadable_ = false;
};

}  // namespace input::mapping
