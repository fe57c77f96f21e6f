/*
 * Works out which device number each controller port gets as pads come and go. for_core turns a
 * core id into a layout, port_plan turns layout and connected flags into a full plan, and
 * devices_to_send compares two such plans to keep only the calls still needed. Nothing is
 * remembered here, so the caller must hold the last flags and pass them back as the previous ones.
 */
#include "libretro/ports.h"

#include <utility>

#include "libretro/api.h"

namespace libretro::ports {

// The header writes these numbers as literals without including the libretro API; the assertions
// tie the two together.
static_assert(DEVICE_NONE == RETRO_DEVICE_NONE);
static_assert(DEVICE_JOYPAD == RETRO_DEVICE_JOYPAD);
// A subclass puts its number plus one above the low eight bits of the base device: 0 gives 256 + 1
// = 257, 1 gives 512 + 1 = 513.
static_assert(DEVICE_JOYPAD_MULTITAP == RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 0));
static_assert(DEVICE_JOYPAD_FOUR_PLAYER == RETRO_DEVICE_SUBCLASS(RETRO_DEVICE_JOYPAD, 1));

namespace {

struct LayoutRow {
  std::string_view core_id;
  Layout layout;
};

constexpr std::array<LayoutRow, 10> LAYOUTS{{
    {"gearsystem_libretro", Layout::TwoPorts},
    {"flycast_libretro", Layout::FourPorts},
    {"stella2023_libretro", Layout::FourPorts},
    {"mupen64plus_next_libretro", Layout::FourPorts},
    {"mednafen_pce_fast_libretro", Layout::FourPorts},
    {"fceumm_libretro", Layout::FceummFourPlayer},
    {"bsnes_libretro", Layout::BsnesMultitap},
    {"pcsx_rearmed_libretro", Layout::PcsxMultitap},
    {"mednafen_saturn_libretro", Layout::SaturnMultitap},
    {"yabause_libretro", Layout::YabauseMultitap},
}};

constexpr std::array<MultitapOption, 1> PCSX_MULTITAP{{
    {"pcsx_rearmed_multitap", "disabled", "port 1"},
}};
constexpr std::array<MultitapOption, 1> SATURN_MULTITAP{{
    {"beetle_saturn_multitap_port1", "disabled", "enabled"},
}};
constexpr std::array<MultitapOption, 2> YABAUSE_MULTITAP{{
    {"yabause_multitap_port1", "disabled", "enabled"},
    {"yabause_multitap_port2", "disabled", "enabled"},
}};

unsigned pad(bool connected) { return connected ? DEVICE_JOYPAD : DEVICE_NONE; }

}  // namespace

Layout Layout::for_core(std::string_view core_id) {
  for (const LayoutRow& row : LAYOUTS) {
    if (row.core_id == core_id) return row.layout;
  }
  return Unmanaged;
}

Plan port_plan(Layout layout, const Connected& connected) {
  // Every port starts as none, so an Unmanaged layout falls through to an empty plan and its core
  // is told nothing.
  Plan plan{};
  switch (layout.kind) {
    case Layout::TwoPorts.kind:
      plan[0] = DEVICE_JOYPAD;
      plan[1] = pad(connected[1]);
      break;
    case Layout::FourPorts.kind:
    case Layout::PcsxMultitap.kind:
    case Layout::SaturnMultitap.kind:
    case Layout::YabauseMultitap.kind:
      plan[0] = DEVICE_JOYPAD;
      plan[1] = pad(connected[1]);
      plan[2] = pad(connected[2]);
      plan[3] = pad(connected[3]);
      break;
    case Layout::FceummFourPlayer.kind:
      // The Four Score is switched on per port; without it the port stays a
      // plain joypad rather than being unplugged.
      plan[0] = DEVICE_JOYPAD;
      plan[1] = DEVICE_JOYPAD;
      plan[2] = connected[2] ? DEVICE_JOYPAD_FOUR_PLAYER : DEVICE_JOYPAD;
      plan[3] = connected[3] ? DEVICE_JOYPAD_FOUR_PLAYER : DEVICE_JOYPAD;
      break;
    case Layout::BsnesMultitap.kind:
      // Players 3 and 4 reach the core through the multitap in port 2.
      plan[0] = DEVICE_JOYPAD;
      // With pads 1 and 3 connected, port 2 gets 257 although pad 2 is absent. Indexes 2 and 3
      // stay none.
      plan[1] = extra_players(connected) ? DEVICE_JOYPAD_MULTITAP : pad(connected[1]);
      break;
    default:
      break;
  }
  return plan;
}

Plan devices_to_send(Layout layout, const Connected& connected,
                     const std::optional<Connected>& previous) {
  const Plan now = port_plan(layout, connected);
  if (!previous) return now;
  const Plan before = port_plan(layout, *previous);
  Plan send{};
  for (std::size_t port = 1; port < now.size(); ++port) {
    // The first test asks whether the port is configured, not whether its number is nonzero: an
    // unplugged port holds DEVICE_NONE, a set optional, so unplugging is sent as well.
    if (now[port] && now[port] != before[port]) send[port] = now[port];
  }
  return send;
}

std::span<const MultitapOption> multitap_options(Layout layout) {
  switch (layout.kind) {
    case Layout::PcsxMultitap.kind:
      return PCSX_MULTITAP;
    case Layout::SaturnMultitap.kind:
      return SATURN_MULTITAP;
    case Layout::YabauseMultitap.kind:
      return YABAUSE_MULTITAP;
    default:
      return {};
  }
}

}  // namespace libretro::ports
