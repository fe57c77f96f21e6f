#include "rom_manager/mod.h"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "rom_manager/profile.h"
#include "rom_manager/title.h"
#include "text/unicode.h"
#include "text/utf8.h"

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

std::string_view RomEntry::preferred_core() const {
  if (system != System::NeoGeo) return rom_manager::preferred_core(system);
  // A .neo file is a single-file cartridge dump, which geolith plays; zipped
  // arcade sets (and anything else) need fbneo.
  const std::string name = path.filename().native();
  const std::optional<std::string_view> ext = profile::file_extension(name);
  if (ext && text::eq_ignore_ascii_case(*ext, "neo")) return "geolith_libretro";
  return "fbneo_libretro";
}

bool CollectionFilter::matches(const std::vector<std::string>& favorites,
                               const RomEntry& game) const {
  if (favorites_only && std::find(favorites.begin(), favorites.end(), game.id) == favorites.end()) {
    return false;
  }
  if (system && game.system != *system) return false;
  const std::string_view trimmed = text::trim_whitespace(query);
  if (trimmed.empty()) return true;
  // ASCII-only folding, so that typing never changes what a non-Latin letter
  // matches; the human title is searched too ("the quest" finds "Quest, The").
  const std::string needle = text::ascii_lowercase(trimmed);
  if (text::ascii_lowercase(game.title).find(needle) != std::string::npos) return true;
  return text::ascii_lowercase(title::display_title(game.title)).find(needle) != std::string::npos;
}

std::vector<std::size_t> Library::collection_order_filtered(const CollectionFilter& filter) const {
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < roms.size(); ++i) {
    if (filter.matches(favorites, roms[i])) order.push_back(i);
  }
  // Indexes are collected ascending and the sort is stable, so equal games
  // keep their import order.
  std::stable_sort(order.begin(), order.end(), [this](std::size_t a, std::size_t b) {
    const RomEntry& left = roms[a];
    const RomEntry& right = roms[b];
    if (left.last_played.has_value() != right.last_played.has_value()) {
      return left.last_played.has_value();
    }
    if (left.last_played && *left.last_played != *right.last_played) {
      return *left.last_played > *right.last_played;
    }
    // std::string compares as unsigned bytes, which is the order wanted.
    return title::sort_key(left.title) < title::sort_key(right.title);
  });
  return order;
}

}  // namespace rom_manager
