/*
 * Serves game controllers through the Backend interface by polling SDL2, with a small event queue
 * for connections and removals. A drain of next_event() refreshes once, hands out what that
 * queued, then ends with nullopt; the state queries go through controller(), which maps a pad id
 * to its open handle or null. A pad id is an index into pads_, so entries are kept after removal
 * and ids stay valid. create_gamepad_manager() wraps the started backend, or the start error, for
 * the rest of the program.
 */
#include "input/sdl_pads.h"

#include <algorithm>

namespace input::sdl_pads {
namespace {

using gamepad::Axis;
using gamepad::Button;

// Sint16 reaches one step further down than up: -32768 / 32767 is just below -1, so the clamp
// keeps the result within [-1, 1].
float unit(Sint16 raw) { return std::clamp(static_cast<float>(raw) / 32767.0f, -1.0f, 1.0f); }

// LeftTrigger and RightTrigger are the shoulder buttons here; LeftTrigger2 and RightTrigger2 get
// nullopt, and is_pressed() reads them as axes before it would come here.
std::optional<SDL_GameControllerButton> sdl_button(Button button) {
  switch (button) {
    case Button::South:
      return SDL_CONTROLLER_BUTTON_A;
    case Button::East:
      return SDL_CONTROLLER_BUTTON_B;
    case Button::West:
      return SDL_CONTROLLER_BUTTON_X;
    case Button::North:
      return SDL_CONTROLLER_BUTTON_Y;
    case Button::LeftTrigger:
      return SDL_CONTROLLER_BUTTON_LEFTSHOULDER;
    case Button::RightTrigger:
      return SDL_CONTROLLER_BUTTON_RIGHTSHOULDER;
    case Button::Select:
      return SDL_CONTROLLER_BUTTON_BACK;
    case Button::Start:
      return SDL_CONTROLLER_BUTTON_START;
    case Button::DPadUp:
      return SDL_CONTROLLER_BUTTON_DPAD_UP;
    case Button::DPadDown:
      return SDL_CONTROLLER_BUTTON_DPAD_DOWN;
    case Button::DPadLeft:
      return SDL_CONTROLLER_BUTTON_DPAD_LEFT;
    case Button::DPadRight:
      return SDL_CONTROLLER_BUTTON_DPAD_RIGHT;
    case Button::Mode:
      return SDL_CONTROLLER_BUTTON_GUIDE;
    case Button::LeftThumb:
      return SDL_CONTROLLER_BUTTON_LEFTSTICK;
    case Button::RightThumb:
      return SDL_CONTROLLER_BUTTON_RIGHTSTICK;
    default:
      return std::nullopt;  // triggers are axes; SDL has no C or Z
  }
}

}  // namespace

tl::expected<std::unique_ptr<SdlPads>, std::string> SdlPads::start() {
  // A failed start creates no object, so the destructor's matching SDL_QuitSubSystem runs only
  // after a successful init.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) return tl::unexpected(SDL_GetError());
  return std::unique_ptr<SdlPads>(new SdlPads());
}

SdlPads::~SdlPads() {
  for (Pad& pad : pads_) {
    // Handles must be closed before the subsystem that owns them shuts down; removed pads are
    // already null.
    if (pad.controller) SDL_GameControllerClose(pad.controller);
  }
  SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
}

void SdlPads::refresh() {
  queue_.clear();
  queue_head_ = 0;
  SDL_GameControllerUpdate();
  for (gamepad::PadId id = 0; id < pads_.size(); ++id) {
    Pad& pad = pads_[id];
    // Removals come before additions, so an unplugged pad's Disconnected event precedes the
    // Connected event of its replacement.
    if (pad.controller && !SDL_GameControllerGetAttached(pad.controller)) {
      SDL_GameControllerClose(pad.controller);
      pad.controller = nullptr;
      queue_.push_back({gamepad::PadEvent::Kind::Disconnected, id});
    }
  }
  int count = SDL_NumJoysticks();
  for (int index = 0; index < count; ++index) {
    if (!SDL_IsGameController(index)) continue;
    // Device indexes shift as devices come and go, so an open pad is recognised by its instance
    // id, which SDL renews on each plug-in. A replugged controller therefore gets a new pad id.
    SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
    bool known = std::any_of(pads_.begin(), pads_.end(), [&](const Pad& pad) {
      return pad.controller && pad.instance_id == instance;
    });
    if (known) continue;
    SDL_GameController* controller = SDL_GameControllerOpen(index);
    // A device that fails to open is not recorded, so the next refresh tries it again.
    if (!controller) continue;
    pads_.push_back({instance, controller});
    queue_.push_back({gamepad::PadEvent::Kind::Connected, pads_.size() - 1});
  }
}

std::optional<gamepad::PadEvent> SdlPads::next_event() {
  // With one pad plugged in, the first call refreshes and returns Connected; the second finds the
  // queue used up but refreshed_ set, so it returns nullopt and clears the flag for the next
  // drain.
  if (queue_head_ == queue_.size() && !refreshed_) {
    refresh();
    refreshed_ = true;
  }
  if (queue_head_ == queue_.size()) {
    refreshed_ = false;
    return std::nullopt;
  }
  return queue_[queue_head_++];
}

// Removed pads stay in the list, marked as not connected.
std::vector<gamepad::PadInfo> SdlPads::pads() const {
  std::vector<gamepad::PadInfo> list;
  list.reserve(pads_.size());
  for (gamepad::PadId id = 0; id < pads_.size(); ++id) list.push_back({id, connected(id)});
  return list;
}

SDL_GameController* SdlPads::controller(gamepad::PadId pad) const {
  return pad < pads_.size() ? pads_[pad].controller : nullptr;
}

bool SdlPads::connected(gamepad::PadId pad) const {
  SDL_GameController* c = controller(pad);
  return c && SDL_GameControllerGetAttached(c);
}

bool SdlPads::is_pressed(gamepad::PadId pad, Button button) const {
  SDL_GameController* c = controller(pad);
  if (!c) return false;
  if (button == Button::LeftTrigger2 || button == Button::RightTrigger2) {
    auto axis = button == Button::LeftTrigger2 ? SDL_CONTROLLER_AXIS_TRIGGERLEFT
                                               : SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    // The comparison is strict: raw 16383 gives about 0.49998 and is not pressed, 16384 gives
    // about 0.50002 and is.
    return unit(SDL_GameControllerGetAxis(c, axis)) > TRIGGER_THRESHOLD;
  }
  auto sdl = sdl_button(button);
  return sdl && SDL_GameControllerGetButton(c, *sdl) != 0;
}

float SdlPads::axis(gamepad::PadId pad, Axis axis) const {
  SDL_GameController* c = controller(pad);
  if (!c) return 0.0f;
  // SDL's vertical axes grow downward; ours grow upward.
  switch (axis) {
    case Axis::LeftStickX:
      return unit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX));
    case Axis::LeftStickY:
      return -unit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
    case Axis::RightStickX:
      return unit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX));
    case Axis::RightStickY:
      return -unit(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
    case Axis::DPadX:
    case Axis::DPadY:
      return 0.0f;  // SDL reports the D-pad as buttons only
  }
  return 0.0f;
}

std::string SdlPads::name(gamepad::PadId pad) const {
  SDL_GameController* c = controller(pad);
  const char* text = c ? SDL_GameControllerName(c) : nullptr;
  // SDL may have no name for a controller, and std::string must not be built from null.
  return text ? text : "";
}

gamepad::GamepadManager create_gamepad_manager() {
  auto started = SdlPads::start();
  if (!started) return gamepad::GamepadManager::from_start(tl::unexpected(std::move(started.error())));
  return gamepad::GamepadManager::from_start(
      std::unique_ptr<gamepad::Backend>(std::move(*started)));
}

}  // namespace input::sdl_pads
