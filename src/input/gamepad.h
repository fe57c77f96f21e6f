#pragma once

// The four player ports P1 to P4 and the gamepads bound to them. Pads are
// bound as they appear, unbound when they are pulled out, and the pad in a
// port becomes that port's libretro joypad bits and left stick.
//
// The gamepad library sits behind `Backend` so the port rules can be driven
// by a scripted backend in tests; `sdl_pads::create_gamepad_manager` starts
// the real one (SDL2's GameController), where the window lives. Everything
// runs on the UI thread; `poll` only drains what the library has already queued.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "libretro/ports.h"

namespace input::gamepad {

// The buttons of the gamepad library. Only the first fourteen are read for a
// port; the rest exist so that every library button has a name or none.
enum class Button {
  South,
  East,
  West,
  North,
  LeftTrigger,
  RightTrigger,
  LeftTrigger2,
  RightTrigger2,
  Select,
  Start,
  DPadUp,
  DPadDown,
  DPadLeft,
  DPadRight,
  C,
  Z,
  Mode,
  LeftThumb,
  RightThumb,
  Unknown,
};

// The fourteen buttons read for a port, in their fixed order.
inline constexpr std::array<Button, 14> PORT_BUTTONS = {
    Button::South,       Button::East,         Button::West,         Button::North,
    Button::LeftTrigger, Button::RightTrigger, Button::LeftTrigger2, Button::RightTrigger2,
    Button::Select,      Button::Start,        Button::DPadUp,       Button::DPadDown,
    Button::DPadLeft,    Button::DPadRight,
};

// Axes in [-1, 1], up and right positive; 0.0 when the pad lacks the axis.
enum class Axis { LeftStickX, LeftStickY, RightStickX, RightStickY, DPadX, DPadY };

// A pad's identifier: an index into the library's list of pads, never reused.
using PadId = std::size_t;

struct PadEvent {
  enum class Kind { Connected, Disconnected, Other };
  Kind kind = Kind::Other;
  PadId pad = 0;
};

struct PadInfo {
  PadId id = 0;
  bool connected = false;
};

// What the manager needs of a gamepad library.
class Backend {
 public:
  virtual ~Backend() = default;
  // The next queued event, or none when the queue is empty. Never blocks.
  virtual std::optional<PadEvent> next_event() = 0;
  // Every pad the library knows, in its own order.
  virtual std::vector<PadInfo> pads() const = 0;
  virtual bool connected(PadId pad) const = 0;
  virtual bool is_pressed(PadId pad, Button button) const = 0;
  virtual float axis(PadId pad, Axis axis) const = 0;
  // The mapping database's name of the pad, else the device's own name.
  virtual std::string name(PadId pad) const = 0;
};

// A gamepad map: button name to libretro joypad id.
using GamepadMap = std::map<std::string, uint32_t>;

// Stick and D-pad axes count as a direction beyond this, strictly.
inline constexpr float DIRECTION_THRESHOLD = 0.45f;

// The names of the pressed buttons among the fourteen, in their order; a D-pad
// axis beyond the threshold also counts as its D-pad button.
std::vector<std::string_view> pressed_buttons(float dpad_x, float dpad_y,
                                              const std::function<bool(Button)>& is_pressed);
// `pressed_buttons` with the pad's own D-pad axes and pressed test.
std::vector<std::string_view> gamepad_buttons(const Backend& backend, PadId pad);

// The port input of a pad under a gamepad map (bits from mapped buttons and the
// stick's directions, the left stick's analog values).
libretro::core::PortInput port_input(const Backend& backend, PadId pad, const GamepadMap& map);

class GamepadManager {
 public:
  // The manager over a backend that was started, or, with the error text of
  // a start that failed, one with empty ports (warning "Gamepad backend
  // unavailable: {}"). Polls once.
  static GamepadManager from_start(tl::expected<std::unique_ptr<Backend>, std::string> started);
  // Runs over a given backend, or none. Polls once.
  explicit GamepadManager(std::unique_ptr<Backend> backend);

  GamepadManager(GamepadManager&&) noexcept;
  GamepadManager& operator=(GamepadManager&&) noexcept;
  ~GamepadManager();

  // Takes in hot-plug changes: connect and disconnect events, then binds every
  // connected pad that has no port to the first free one.
  void poll();
  // `poll`, then moves the bound pads toward P1 keeping their order. True
  // where the port holds a pad.
  std::array<bool, 4> poll_library();
  // The display name of the pad in each port, when it is connected.
  std::array<std::optional<std::string>, 4> names() const;
  // The input of one port (0 to 3); all zero without a connected pad.
  libretro::core::PortInput state(std::size_t port, const GamepadMap& map) const;
  // The pressed buttons of each port's connected pad.
  std::array<std::vector<std::string_view>, 4> pressed() const;

  const std::array<std::optional<PadId>, 4>& slots() const { return slots_; }
  bool has_backend() const { return backend_ != nullptr; }

 private:
  std::optional<PadId> connected_pad(std::size_t port) const;
  bool is_bound(PadId pad) const;
  void bind_first_free(PadId pad);

  std::array<std::optional<PadId>, 4> slots_{};
  std::unique_ptr<Backend> backend_;
};

}  // namespace input::gamepad
