#include "rom_manager/game.h"

#include <algorithm>

#include "rom_manager/profile.h"
#include "text/utf8.h"

namespace rom_manager {

std::string_view RomEntry::preferred_core() const {
  if (system != System::NeoGeo) return rom_manager::preferred_core(system);
  // A .neo file is a single-file cartridge dump, which geolith plays; zipped
  // arcade sets (and anything else) need fbneo.
  return is_neo_file(path) ? "geolith_libretro" : "fbneo_libretro";
}

bool is_neo_file(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const std::optional<std::string_view> ext = profile::file_extension(name);
  return ext && text::eq_ignore_ascii_case(*ext, "neo");
}

bool is_valid_game_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace rom_manager
