/*
 * Walks the user through a system's buttons one at a time and binds each to the next key or pad
 * button newly pressed. A tick per frame follows pads coming and going, compares what is down with
 * the previous frame's snapshot, and then cancels, moves or binds; panel clicks take a separate
 * path to the same steps. Target 0 is the keyboard and 1 to 4 are the pads. Edits stay in the
 * mapper's own maps until finishing stores them.
 */
#include "ui/input_mapper.h"

#include <fmt/format.h>

#include <algorithm>

#include "input/gamepad.h"
#include "input/key_names.h"
#include "ui/framework/input.h"

namespace ui::input_mapper {

namespace mapping = input::mapping;

bool is_optional_button(uint32_t id) { return id >= 10 && id <= 15; }

InputMapper InputMapper::create(rom_manager::System system,
                                const std::array<mapping::SystemInputMap, 4>& port_maps) {
  InputMapper mapper;
  mapper.system = system;
  mapper.buttons = mapping::system_buttons(system);
  mapper.maps = port_maps;
  return mapper;
}

// This snapshot is what the next tick compares against to tell a new press from a held one. Keys
// without a name are left out.
void InputMapper::capture_held(const framework::input::FrameInput& keys,
                               const std::vector<std::string>& pressed) {
  held_keys.clear();
  for (SDL_Keycode key : keys.held_keys()) {
    if (auto name = mapping::key_name(key)) held_keys.emplace_back(*name);
  }
  held_buttons = pressed;
}

void InputMapper::skip() {
  if (device_complete()) return;
  const uint32_t id = buttons[current_step()];
  // The keyboard and pad 1 share maps[0], in separate parts; pad 3 edits maps[2].
  auto& part = target == 0 ? maps[0].keyboard : maps[static_cast<std::size_t>(target - 1)].gamepad;
  // Removes every input bound to this button on the current device, so skipping also clears an
  // earlier binding.
  std::erase_if(part, [&](const auto& entry) { return entry.second == id; });
  ++step();
}

// Moves the step only; the binding made there stays until it is replaced or skipped.
void InputMapper::back() {
  if (step() > 0) --step();
}

void InputMapper::next_device() {
  // Zero means the keyboard, reached when no later pad is connected: with pads 1 and 3 the cycle
  // is 0, 1, 3, 0.
  int next = 0;
  for (int player = target + 1; player <= 4; ++player) {
    if (pad_names[static_cast<std::size_t>(player - 1)]) {
      next = player;
      break;
    }
  }
  set_target(next);
}

void InputMapper::select_target(int new_target) {
  if (new_target < 0 || new_target > 4) return;
  set_target(new_target);
}

void InputMapper::set_target(int new_target) {
  // Choosing the current target again must not restart the capture, which would swallow presses.
  if (new_target == target) return;
  target = new_target;
  // The keys and buttons down at the switch belong to the old device (F1, a
  // click, the pad button that was being held): record them before any binds.
  capture_frames = std::max(capture_frames, SWITCH_CAPTURE_FRAMES);
}

const mapping::SystemInputMap& InputMapper::edited_map() const {
  return target == 0 ? maps[0] : maps[static_cast<std::size_t>(target - 1)];
}

std::optional<uint32_t> InputMapper::current_button() const {
  if (device_complete()) return std::nullopt;
  return buttons[current_step()];
}

// Once tick has seen two pads at the same time, finishing a device no longer saves by itself; the
// user may want to map another and ends with the panel's Save.
Outcome InputMapper::completion() const {
  return device_complete() && !multi_pad ? Outcome::Save : Outcome::Continue;
}

Outcome InputMapper::tick(const framework::input::FrameInput& keys,
                          input::gamepad::GamepadManager& pads) {
  pads.poll();
  const std::array<std::optional<std::string>, 4> names = pads.names();

  // Follow the pads: a target pad that went away gives way to the first one
  // left; a pad that appears while none was shown takes over from the
  // keyboard. A pad the user chose is never left for another.
  int first = 0;
  int present = 0;
  for (int player = 1; player <= 4; ++player) {
    if (!names[static_cast<std::size_t>(player - 1)]) continue;
    if (first == 0) first = player;
    ++present;
  }
  // Needs the names from the previous tick, so it must run before pad_names is replaced below.
  const bool none_before = std::none_of(pad_names.begin(), pad_names.end(),
                                        [](const auto& name) { return name.has_value(); });
  // With no pad left, first is 0 and the keyboard takes over.
  if (target != 0 && !names[static_cast<std::size_t>(target - 1)]) {
    set_target(first);
  } else if (present > 0 && target != first && none_before) {
    set_target(first);
  }
  if (present > 1) multi_pad = true;
  pad_names = names;

  const auto pressed_by_port = pads.pressed();
  std::vector<std::string> pressed;
  for (std::size_t port = 0; port < 4; ++port) {
    // Activity is recorded for all four ports, while only the target's buttons can bind.
    port_active[port] = !pressed_by_port[port].empty();
    if (static_cast<int>(port) + 1 == target) {
      pressed.assign(pressed_by_port[port].begin(), pressed_by_port[port].end());
    }
  }

  // During the capture frames every press is just recorded, Escape and F1 included.
  if (capture_frames > 0) {
    --capture_frames;
    capture_held(keys, pressed);
    return Outcome::Continue;
  }

  bool cancel = false, next = false, step_back = false, skip_step = false;
  std::optional<std::string> candidate;
  for (const framework::input::KeyPress& press : keys.key_presses()) {
    if (press.consumed || press.repeat || !press.modifiers.none()) continue;
    if (press.key == SDLK_ESCAPE) {
      cancel = true;
    } else if (press.key == SDLK_F1) {
      next = true;
    } else if (target != 0) {
      // Tab and Backspace are commands only while a pad is mapped; for the keyboard they go on to
      // the naming branch like other keys.
      if (press.key == SDLK_TAB) skip_step = true;
      if (press.key == SDLK_BACKSPACE) step_back = true;
    } else if (auto name = mapping::key_name(press.key)) {
      if (std::find(held_keys.begin(), held_keys.end(), *name) == held_keys.end()) {
        // If several new keys arrive in one frame the last one wins; for pads it is the first.
        candidate = std::string(*name);
      }
    }
  }
  if (target != 0) {
    for (const std::string& name : pressed) {
      if (std::find(held_buttons.begin(), held_buttons.end(), name) == held_buttons.end()) {
        candidate = name;
        break;
      }
    }
  }

  // Must follow the comparisons above and precede every return below. A button held after binding
  // step 1 is then known as held in the next tick and cannot bind step 2 as well.
  capture_held(keys, pressed);

  if (cancel) return Outcome::Cancel;
  if (next) {
    next_device();
    return Outcome::Continue;
  }
  if (step_back) {
    back();
    return Outcome::Continue;
  }
  if (skip_step) {
    skip();
    return completion();
  }
  if (candidate && !device_complete()) {
    const uint32_t id = buttons[current_step()];
    if (target == 0) {
      mapping::bind_keyboard_key(maps[0], *candidate, id);
    } else {
      mapping::bind_gamepad_button(maps[static_cast<std::size_t>(target - 1)], *candidate, id);
    }
    ++step();
  }
  return completion();
}

Outcome InputMapper::apply(const std::optional<PanelAction>& action) {
  if (!action) return completion();
  switch (action->kind) {
    case PanelAction::Kind::SelectTarget:
      select_target(action->target);
      break;
    case PanelAction::Kind::Skip:
      skip();
      break;
    case PanelAction::Kind::Back:
      back();
      break;
    case PanelAction::Kind::Cancel:
      return Outcome::Cancel;
    // Ends the mapping even when buttons are still unbound.
    case PanelAction::Kind::Save:
      return Outcome::Save;
  }
  return completion();
}

std::optional<std::string> finish(const InputMapper* mapper, mapping::InputMapStore& store,
                                  std::array<mapping::SystemInputMap, 4>& port_maps,
                                  bool cancelled) {
  // Checked before the pointer, so a cancelled mapping gives its message even without a mapper.
  if (cancelled) return "Mapping cancelled";
  if (mapper == nullptr) return std::nullopt;
  if (auto saved = store.save(mapper->system, mapper->maps, port_maps); !saved) {
    return fmt::format("Could not save controls: {}", saved.error().text());
  }
  // Assigned only after the store accepted the maps; on failure this line is not reached and the
  // error text is returned.
  port_maps = mapper->maps;
  return fmt::format("Controls saved for {}", rom_manager::label(mapper->system));
}

}  // namespace ui::input_mapper
