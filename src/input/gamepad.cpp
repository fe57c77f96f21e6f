#include "input/gamepad.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "input/mapping.h"
#include "libretro/api.h"
#include "logging/logging.h"

namespace input::gamepad {
namespace {

constexpr uint16_t BIT_UP = 1u << RETRO_DEVICE_ID_JOYPAD_UP;
constexpr uint16_t BIT_DOWN = 1u << RETRO_DEVICE_ID_JOYPAD_DOWN;
constexpr uint16_t BIT_LEFT = 1u << RETRO_DEVICE_ID_JOYPAD_LEFT;
constexpr uint16_t BIT_RIGHT = 1u << RETRO_DEVICE_ID_JOYPAD_RIGHT;
constexpr int16_t FULL = 32767;

// An axis value as a signed 16-bit analog value, halves away from zero.
int16_t analog(float value) {
  if (std::isnan(value)) return 0;
  double clamped = std::clamp(static_cast<double>(value), -1.0, 1.0);
  return static_cast<int16_t>(std::lround(clamped * FULL));
}

int magnitude(int value) { return value < 0 ? -value : value; }

}  // namespace

std::vector<std::string_view> pressed_buttons(float dpad_x, float dpad_y,
                                              const std::function<bool(Button)>& is_pressed) {
  std::vector<std::string_view> names;
  for (Button button : PORT_BUTTONS) {
    bool down = is_pressed(button);
    switch (button) {
      case Button::DPadUp:
        down = down || dpad_y > DIRECTION_THRESHOLD;
        break;
      case Button::DPadDown:
        down = down || dpad_y < -DIRECTION_THRESHOLD;
        break;
      case Button::DPadLeft:
        down = down || dpad_x < -DIRECTION_THRESHOLD;
        break;
      case Button::DPadRight:
        down = down || dpad_x > DIRECTION_THRESHOLD;
        break;
      default:
        break;
    }
    if (!down) continue;
    if (auto name = mapping::gamepad_button_name(button)) names.push_back(*name);
  }
  return names;
}

std::vector<std::string_view> gamepad_buttons(const Backend& backend, PadId pad) {
  return pressed_buttons(backend.axis(pad, Axis::DPadX), backend.axis(pad, Axis::DPadY),
                         [&](Button button) { return backend.is_pressed(pad, button); });
}

libretro::core::PortInput port_input(const Backend& backend, PadId pad, const GamepadMap& map) {
  float x = backend.axis(pad, Axis::LeftStickX);
  float y = backend.axis(pad, Axis::LeftStickY);

  uint16_t mapped = 0;
  for (std::string_view name : gamepad_buttons(backend, pad)) {
    auto it = map.find(std::string(name));
    // Ids of 16 and above may come from the file; they never become a bit.
    if (it != map.end() && it->second < 16) mapped |= static_cast<uint16_t>(1u << it->second);
  }

  uint16_t bits = mapped;
  if (x > DIRECTION_THRESHOLD) {
    bits |= BIT_RIGHT;
  } else if (x < -DIRECTION_THRESHOLD) {
    bits |= BIT_LEFT;
  }
  if (y < -DIRECTION_THRESHOLD) {
    bits |= BIT_DOWN;
  } else if (y > DIRECTION_THRESHOLD) {
    bits |= BIT_UP;
  }

  int ax = analog(x);
  int ay = -analog(y);  // the core's convention is down positive

  // Only directions driven by buttons (a D-pad mapped to UP, say) override the
  // stick with a full deflection. The stick's own direction bits must not: a
  // stick just past the threshold would otherwise jump to full deflection and
  // analog control would be lost.
  int dx = (mapped & BIT_LEFT) ? -FULL : (mapped & BIT_RIGHT) ? FULL : 0;
  int dy = (mapped & BIT_UP) ? -FULL : (mapped & BIT_DOWN) ? FULL : 0;

  libretro::core::PortInput input{};
  input.left_x = static_cast<int16_t>(magnitude(ax) < magnitude(dx) ? dx : ax);
  input.left_y = static_cast<int16_t>(magnitude(ay) < magnitude(dy) ? dy : ay);
  input.right_x = 0;
  input.right_y = 0;
  input.buttons = bits;
  return input;
}

GamepadManager GamepadManager::from_start(
    tl::expected<std::unique_ptr<Backend>, std::string> started) {
  if (!started) {
    logging::get("cartvale::input::gamepad")
        ->warn("Gamepad backend unavailable: {}", started.error());
    return GamepadManager(nullptr);
  }
  return GamepadManager(std::move(*started));
}

GamepadManager::GamepadManager(std::unique_ptr<Backend> backend) : backend_(std::move(backend)) {
  poll();
}

GamepadManager::GamepadManager(GamepadManager&&) noexcept = default;
GamepadManager& GamepadManager::operator=(GamepadManager&&) noexcept = default;
GamepadManager::~GamepadManager() = default;

bool GamepadManager::is_bound(PadId pad) const {
  return std::any_of(slots_.begin(), slots_.end(), [&](const auto& slot) { return slot == pad; });
}

void GamepadManager::bind_first_free(PadId pad) {
  for (auto& slot : slots_) {
    if (!slot) {
      slot = pad;
      return;
    }
  }
}

void GamepadManager::poll() {
  if (!backend_) return;
  while (auto event = backend_->next_event()) {
    switch (event->kind) {
      case PadEvent::Kind::Connected:
        if (!is_bound(event->pad)) bind_first_free(event->pad);
        break;
      case PadEvent::Kind::Disconnected:
        for (auto& slot : slots_) {
          if (slot == event->pad) {
            slot.reset();
            break;
          }
        }
        break;
      case PadEvent::Kind::Other:
        break;
    }
  }
  // A pad whose connect event was missed, or that waited for a free port, is
  // bound here.
  for (const PadInfo& pad : backend_->pads()) {
    if (pad.connected && !is_bound(pad.id)) bind_first_free(pad.id);
  }
}

std::array<bool, 4> GamepadManager::poll_library() {
  poll();
  // Each pad in P2..P4 moves to the first empty port below it, in port order,
  // so the bound pads keep their order and end in the lowest ports.
  for (std::size_t from = 1; from < slots_.size(); ++from) {
    if (slots_[from - 1] || !slots_[from]) continue;
    for (std::size_t to = 0; to < from; ++to) {
      if (!slots_[to]) {
        slots_[to] = std::exchange(slots_[from], std::nullopt);
        break;
      }
    }
  }
  std::array<bool, 4> held{};
  for (std::size_t port = 0; port < slots_.size(); ++port) held[port] = slots_[port].has_value();
  return held;
}

std::optional<PadId> GamepadManager::connected_pad(std::size_t port) const {
  if (!backend_ || port >= slots_.size() || !slots_[port]) return std::nullopt;
  if (!backend_->connected(*slots_[port])) return std::nullopt;
  return slots_[port];
}

std::array<std::optional<std::string>, 4> GamepadManager::names() const {
  std::array<std::optional<std::string>, 4> result;
  for (std::size_t port = 0; port < result.size(); ++port) {
    if (auto pad = connected_pad(port)) result[port] = backend_->name(*pad);
  }
  return result;
}

libretro::core::PortInput GamepadManager::state(std::size_t port, const GamepadMap& map) const {
  auto pad = connected_pad(port);
  if (!pad) return libretro::core::PortInput{};
  return port_input(*backend_, *pad, map);
}

std::array<std::vector<std::string_view>, 4> GamepadManager::pressed() const {
  std::array<std::vector<std::string_view>, 4> result;
  for (std::size_t port = 0; port < result.size(); ++port) {
    if (auto pad = connected_pad(port)) result[port] = gamepad_buttons(*backend_, *pad);
  }
  return result;
}

}  // namespace input::gamepad
