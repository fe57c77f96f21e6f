#pragma once

// The gamepad library on SDL2's GameController: SDL's mapping database
// (built in, plus SDL_GAMECONTROLLERCONFIG and SDL_GAMECONTROLLERCONFIG_FILE)
// and its udev hot-plug. Joysticks without a mapping are not gamepads and stay
// invisible.
//
// Hot-plug is read from SDL's own device list on every drain, not from SDL's
// event queue: the application's event loop takes events out of that queue,
// and a missed removal would leave a dead pad bound to its port for good.

#include <SDL.h>

#include <memory>
#include <optional>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "input/gamepad.h"

namespace input::sdl_pads {

// A trigger counts as the trigger button beyond half its travel.
inline constexpr float TRIGGER_THRESHOLD = 0.5f;

class SdlPads : public gamepad::Backend {
 public:
  // Starts SDL's game controller subsystem; the error is SDL's text.
  static tl::expected<std::unique_ptr<SdlPads>, std::string> start();
  ~SdlPads() override;
  SdlPads(const SdlPads&) = delete;
  SdlPads& operator=(const SdlPads&) = delete;

  std::optional<gamepad::PadEvent> next_event() override;
  std::vector<gamepad::PadInfo> pads() const override;
  bool connected(gamepad::PadId pad) const override;
  bool is_pressed(gamepad::PadId pad, gamepad::Button button) const override;
  float axis(gamepad::PadId pad, gamepad::Axis axis) const override;
  std::string name(gamepad::PadId pad) const override;

 private:
  SdlPads() = default;
  // Lets SDL update its devices and states, then turns added and removed
  // controllers into events.
  void refresh();
  SDL_GameController* controller(gamepad::PadId pad) const;

  struct Pad {
    int instance_id = -1;
    SDL_GameController* controller = nullptr;  // closed (null) once removed
  };
  std::vector<Pad> pads_;
  std::vector<gamepad::PadEvent> queue_;
  std::size_t queue_head_ = 0;
  // Set once a drain has refreshed, so that it ends when the queue is empty.
  bool refreshed_ = false;
};

// Starts the gamepad library; without it the manager runs with empty ports
// (warning "Gamepad backend unavailable: {}"). Polls once.
gamepad::GamepadManager create_gamepad_manager();

}  // namespace input::sdl_pads
