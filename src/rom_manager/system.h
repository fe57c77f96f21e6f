#pragma once

// The systems CartVale knows, in the order of the system table, and the names
// they are stored under. The per-system facts live in rom_manager/profile.h.

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rom_manager {

// One byte; the order is the order of the system table and of every list
// that walks it. `Unknown` has no record in the table.
enum class System : std::uint8_t {
  Nes,
  Snes,
  GameBoy,
  GameBoyAdvance,
  MegaDrive,
  Sms,
  GameGear,
  PlayStation,
  Nintendo64,
  GameCube,
  Wii,
  NintendoDs,
  Psp,
  PcEngine,
  NeoGeo,
  Atari2600,
  Dreamcast,
  SegaSaturn,
  Unknown,
};

inline constexpr std::size_t KNOWN_SYSTEM_COUNT = 18;

// Every variant, `Unknown` last.
inline constexpr std::array<System, KNOWN_SYSTEM_COUNT + 1> ALL_SYSTEMS = {
    System::Nes,        System::Snes,       System::GameBoy,  System::GameBoyAdvance,
    System::MegaDrive,  System::Sms,        System::GameGear, System::PlayStation,
    System::Nintendo64, System::GameCube,   System::Wii,      System::NintendoDs,
    System::Psp,        System::PcEngine,   System::NeoGeo,   System::Atari2600,
    System::Dreamcast,  System::SegaSaturn, System::Unknown,
};

// The table's display label; "Unknown" for `Unknown`. This is also the text a
// system shows when formatted into a message (fmt's "{}").
std::string_view label(System system);
// The table's preferred core id; "unknown" for `Unknown`.
std::string_view preferred_core(System system);
// The variant name exactly as spelt in the enumeration ("Nes",
// "GameBoyAdvance", "Unknown"): the stored JSON form and the stable key other
// files use for a system.
std::string_view variant_name(System system);
// The system whose variant name is exactly `name` (case-sensitive).
std::optional<System> system_from_variant_name(std::string_view name);
// The JSON reader's error for a name that is not a variant:
// "unknown variant `nes`, expected one of `Nes`, `Snes`, ...".
std::string unknown_system_variant_message(std::string_view name);

}  // namespace rom_manager

// "{}" of a system is its display label.
template <>
struct fmt::formatter<rom_manager::System> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(rom_manager::System system, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(rom_manager::label(system), ctx);
  }
};
