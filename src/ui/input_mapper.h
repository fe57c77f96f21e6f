#pragma once

// The control mapper of the game window: walks through the buttons of the
// running system one by one and binds the next key (player 1's keyboard) or
// the next pad button (the pad of a chosen player's port) to each. It edits
// working copies of the four port maps; ending with Save stores them in
// input_maps.json and makes them the running game's maps, Cancel drops them.
//
// The mapper is the overlay's own state: the game window runs one `tick` per
// frame while it exists, and the mapper panel reads it and hands back the
// controls the user clicked (`PanelAction`), which `apply` carries out.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "input/mapping.h"
#include "rom_manager/mod.h"

namespace input::gamepad {
class GamepadManager;
}

namespace ui::framework::input {
class FrameInput;
}

namespace ui::input_mapper {

// What a tick or a panel click leaves the run in.
enum class Outcome {
  Continue,
  Save,    // finish with save
  Cancel,  // finish as cancelled
};

// A control of the mapper panel that the user clicked this frame.
struct PanelAction {
  enum class Kind {
    SelectTarget,  // a device tab; `target` says which (0 keyboard, 1-4 pads)
    Skip,
    Back,
    Cancel,
    Save,
  };
  Kind kind = Kind::Skip;
  int target = 0;
  bool operator==(const PanelAction&) const = default;
};

// Ticks at the start of a run during which keys and buttons are only recorded
// as held, so that the key that chose "Map controls…" cannot bind.
inline constexpr uint8_t OPENING_CAPTURE_FRAMES = 8;
// The same after the target changed.
inline constexpr uint8_t SWITCH_CAPTURE_FRAMES = 2;

// Joypad ids 10 to 15 (the shoulders, triggers and stick clicks) may stay
// unbound without the panel calling them missing.
bool is_optional_button(uint32_t id);

class InputMapper {
 public:
  // A run for `system` over copies of the running game's four port maps
  // (players 1 to 4): keyboard target, every step 0, eight capture ticks.
  static InputMapper create(rom_manager::System system,
                            const std::array<input::mapping::SystemInputMap, 4>& port_maps);

  // Records the named keys down now (`keys`' held keys) and the target pad's
  // pressed buttons (empty for the keyboard target).
  void capture_held(const framework::input::FrameInput& keys,
                    const std::vector<std::string>& pressed);

  // Unbinds the current button on the current device and moves on; nothing
  // once the device is complete.
  void skip();
  // One step back, not below the first. Bindings stay.
  void back();
  // The next player after the target whose port holds a pad, else the
  // keyboard.
  void next_device();
  // Makes `target` (0 keyboard, 1-4 a pad) the target, as a tab click does.
  void select_target(int target);

  // One frame of the run: polls the pads, follows them (automatic target,
  // several-pads flag), then reads this frame's key presses and the pads'
  // buttons and binds a new key or button to the current step.
  Outcome tick(const framework::input::FrameInput& keys, input::gamepad::GamepadManager& pads);

  // Carries out a click of the panel; without one (`nullopt`) only the
  // completion rule applies.
  Outcome apply(const std::optional<PanelAction>& action);

  // The map part the target edits: the keyboard part of player 1's map for
  // the keyboard, else the gamepad part of the target player's map.
  const input::mapping::SystemInputMap& edited_map() const;
  bool edits_gamepad() const { return target != 0; }
  // The step of the target, and the button asked for there (none once the
  // device is complete).
  std::size_t current_step() const { return steps[static_cast<std::size_t>(target)]; }
  std::optional<uint32_t> current_button() const;
  bool device_complete() const { return current_step() >= buttons.size(); }

  std::vector<uint32_t> buttons;
  std::vector<std::string> held_keys;
  std::vector<std::string> held_buttons;
  std::array<std::optional<std::string>, 4> pad_names{};
  int target = 0;
  std::array<std::size_t, 5> steps{};
  std::array<input::mapping::SystemInputMap, 4> maps{};
  std::array<bool, 4> port_active{};
  bool multi_pad = false;
  rom_manager::System system = rom_manager::System::Unknown;
  uint8_t capture_frames = OPENING_CAPTURE_FRAMES;

 private:
  void set_target(int new_target);
  // Finish with save once the target's last button is done, unless several
  // pads were seen (then the user picks another device or saves).
  Outcome completion() const;
  std::size_t& step() { return steps[static_cast<std::size_t>(target)]; }
};

// Ends a run and returns the pause menu's new message, if any. Cancelled:
// "Mapping cancelled", nothing else changes. Saved: the edits of `mapper` are
// stored against the maps the ports play with (`port_maps`) and, once the file
// is written, become those maps; when the write fails nothing changes and the
// message carries the error. A save without a mapper does nothing.
std::optional<std::string> finish(const InputMapper* mapper, input::mapping::InputMapStore& store,
                                  std::array<input::mapping::SystemInputMap, 4>& port_maps,
                                  bool cancelled);

}  // namespace ui::input_mapper
