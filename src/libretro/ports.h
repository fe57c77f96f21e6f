#pragma once

// Which device sits in each of the four controller ports, for the few cores
// that need telling, and the multitap options that follow a third or fourth
// player. Port 1 (index 0) is always the keyboard or the first pad; ports 2 to
// 4 follow the connected pads. Every other core keeps its own defaults and
// just reads the input of all four ports as joypads.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace libretro::ports {

// The connected flags of ports 1 to 4.
using Connected = std::array<bool, 4>;

// The controller layout of a core, fixed from its id when it is opened.
struct Layout {
  std::uint8_t kind = 0;

  static const Layout Unmanaged;
  static const Layout TwoPorts;
  static const Layout FourPorts;
  static const Layout FceummFourPlayer;
  static const Layout BsnesMultitap;
  static const Layout PcsxMultitap;
  static const Layout SaturnMultitap;
  static const Layout YabauseMultitap;

  // The layout of a core id (exact, case-sensitive); Unmanaged for any id
  // that is not listed.
  static Layout for_core(std::string_view core_id);

  bool operator==(const Layout&) const = default;
};

inline constexpr Layout Layout::Unmanaged{0};
inline constexpr Layout Layout::TwoPorts{1};
inline constexpr Layout Layout::FourPorts{2};
inline constexpr Layout Layout::FceummFourPlayer{3};
inline constexpr Layout Layout::BsnesMultitap{4};
inline constexpr Layout Layout::PcsxMultitap{5};
inline constexpr Layout Layout::SaturnMultitap{6};
inline constexpr Layout Layout::YabauseMultitap{7};

// The device numbers the plan sends: no device, a plain joypad, and the two
// joypad subclasses that switch a core to its multi-player adapter.
inline constexpr unsigned DEVICE_NONE = 0;
inline constexpr unsigned DEVICE_JOYPAD = 1;
inline constexpr unsigned DEVICE_JOYPAD_MULTITAP = 257;     // subclass 0: bsnes port 2
inline constexpr unsigned DEVICE_JOYPAD_FOUR_PLAYER = 513;  // subclass 1: fceumm ports 3, 4

// For each port the device it should have, or none when the core is not told
// about that port at all.
using Plan = std::array<std::optional<unsigned>, 4>;

// The port plan of a layout for the given connected flags. Port 1 is a joypad
// whatever its own flag says: the keyboard always plays port 1.
Plan port_plan(Layout layout, const Connected& connected);

// The retro_set_controller_port_device calls that bring the core from the
// plan of `previous` to the plan of `connected`, by port index (none: no
// call). Without previous flags every configured port is sent, port 1
// included; with them only ports 2 to 4 whose device is new or changed, and
// port 1 never again.
Plan devices_to_send(Layout layout, const Connected& connected,
                     const std::optional<Connected>& previous);

// One core option that follows whether a third or fourth player is present.
struct MultitapOption {
  std::string_view key;
  std::string_view value_without;  // neither port 3 nor port 4 connected
  std::string_view value_with;     // port 3 or port 4 connected
};

// The multitap options of a layout, in the order they are written; empty for
// layouts without any.
std::span<const MultitapOption> multitap_options(Layout layout);

// Whether port 3 or port 4 is connected: what the multitap options follow.
inline bool extra_players(const Connected& connected) { return connected[2] || connected[3]; }

}  // namespace libretro::ports

namespace libretro::core {

// The input of one port: analog axes answered unchanged to analog requests,
// and the joypad buttons, bit n for libretro joypad id n.
struct PortInput {
  std::int16_t left_x = 0;
  std::int16_t left_y = 0;
  std::int16_t right_x = 0;
  std::int16_t right_y = 0;
  std::uint16_t buttons = 0;

  bool operator==(const PortInput&) const = default;
};

// The input handed over with every frame advance.
struct InputState {
  std::array<bool, 4> connected{};
  std::array<PortInput, 4> ports{};

  bool operator==(const InputState&) const = default;
};

}  // namespace libretro::core
