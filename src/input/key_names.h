#pragma once

// The names the control maps give keyboard keys, for SDL's key codes. The maps
// themselves hold only names; this table is the one place that knows SDL.

#include <SDL_keycode.h>

#include <optional>
#include <string_view>

namespace input::mapping {

// The key name of a keyboard key (an SDL key code), or none for a key that can
// neither be bound nor act as a mapped key.
std::optional<std::string_view> key_name(SDL_Keycode key);
// The keyboard key a key name stands for; none for a name outside the table.
std::optional<SDL_Keycode> key_for_name(std::string_view name);

}  // namespace input::mapping
