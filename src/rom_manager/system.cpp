#include "rom_manager/system.h"

#include <fmt/format.h>

namespace rom_manager {

namespace {

constexpr std::array<std::string_view, KNOWN_SYSTEM_COUNT + 1> VARIANT_NAMES = {
    "Nes",       "Snes",       "GameBoy",     "GameBoyAdvance", "MegaDrive",
    "Sms",       "GameGear",   "PlayStation", "Nintendo64",     "GameCube",
    "Wii",       "NintendoDs", "Psp",         "PcEngine",       "NeoGeo",
    "Atari2600", "Dreamcast",  "SegaSaturn",  "Unknown",
};

}  // namespace

std::string_view variant_name(System system) {
  const auto index = static_cast<std::size_t>(system);
  // A value outside the enumeration can only come from a cast; show it as the
  // catch-all rather than reading past the table.
  if (index >= VARIANT_NAMES.size()) return VARIANT_NAMES.back();
  return VARIANT_NAMES[index];
}

std::optional<System> system_from_variant_name(std::string_view name) {
  for (std::size_t i = 0; i < VARIANT_NAMES.size(); ++i) {
    if (VARIANT_NAMES[i] == name) return static_cast<System>(i);
  }
  return std::nullopt;
}

std::string unknown_system_variant_message(std::string_view name) {
  std::string message = fmt::format("unknown variant `{}`, expected one of ", name);
  for (std::size_t i = 0; i < VARIANT_NAMES.size(); ++i) {
    if (i > 0) message += ", ";
    message += fmt::format("`{}`", VARIANT_NAMES[i]);
  }
  return message;
}

}  // namespace rom_manager
