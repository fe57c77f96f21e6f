#include "rom_manager/system.h"

#include <nlohmann/json.hpp>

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

void to_json(nlohmann::json& j, System system) { j = std::string(variant_name(system)); }

void from_json(const nlohmann::json& j, System& system) {
  if (!j.is_string()) {
    throw nlohmann::json::type_error::create(
        302, fmt::format("invalid type: {}, expected a system name", j.type_name()), &j);
  }
  const auto& name = j.get_ref<const std::string&>();
  const std::optional<System> parsed = system_from_variant_name(name);
  if (!parsed) {
    throw nlohmann::json::other_error::create(599, unknown_system_variant_message(name), &j);
  }
  system = *parsed;
}

nlohmann::json optional_system_to_json(const std::optional<System>& system) {
  if (!system) return nullptr;
  return nlohmann::json(*system);
}

std::optional<System> optional_system_from_json(const nlohmann::json& j) {
  if (j.is_null()) return std::nullopt;
  return j.get<System>();
}

}  // namespace rom_manager
