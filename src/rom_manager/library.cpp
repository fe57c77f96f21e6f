#include "rom_manager/library.h"

#include <sys/stat.h>

#include <algorithm>

#include "io/file_status.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "rom_manager/bios.h"
#include "rom_manager/storage.h"
#include "rom_manager/title.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rom_manager {

CARTVALE_LOG_TARGET("cartvale::rom_manager")

namespace fs = std::filesystem;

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
  return display_order_.filtered(roms.games_, roms.generation_, favorites, filter);
}

void Library::edit_game(std::size_t index, const std::function<void(RomEntry&)>& edit) {
  edit(roms.games_.at(index));
  display_order_.game_changed(index);
}

void Library::mark_played(std::string_view id, std::uint64_t when) {
  for (std::size_t i = 0; i < roms.size(); ++i) {
    if (roms[i].id != id) continue;
    roms.games_[i].last_played = when;
    display_order_.game_changed(i);
    return;
  }
}

void Library::upsert_rom_entry(RomEntry entry) {
  for (std::size_t i = 0; i < roms.size(); ++i) {
    RomEntry& game = roms.games_[i];
    const bool same = game.id == entry.id || paths::same_path(game.path, entry.path) ||
                      (entry.content_hash && game.content_hash == entry.content_hash);
    if (!same) continue;
    game.id = std::move(entry.id);
    game.title = std::move(entry.title);
    game.path = std::move(entry.path);
    game.system = entry.system;
    game.multi_disc = std::move(entry.multi_disc);
    if (entry.last_played) game.last_played = entry.last_played;
    if (entry.content_hash) game.content_hash = std::move(entry.content_hash);
    display_order_.game_changed(i);
    return;
  }
  roms.push_back(std::move(entry));
}

void Library::toggle_favorite(std::string_view id) {
  auto it = std::find(favorites.begin(), favorites.end(), id);
  if (it != favorites.end()) {
    favorites.erase(it);
  } else {
    favorites.emplace_back(id);
  }
}

std::optional<std::string> Library::missing_game_for(
    std::string_view id, const std::optional<std::string>& fingerprint) const {
  for (const RomEntry& game : roms) {
    if (io::metadata_readable(game.path)) continue;
    const bool matches =
        fingerprint && game.content_hash ? *game.content_hash == *fingerprint : game.id == id;
    if (matches) return game.id;
  }
  return std::nullopt;
}

void Library::restore_rom_file(std::string_view id, fs::path path,
                               std::optional<std::string> fingerprint) {
  for (RomEntry& game : roms.games_) {
    if (game.id != id) continue;
    game.path = std::move(path);
    if (fingerprint) game.content_hash = std::move(fingerprint);
    return;
  }
}

bool Library::contains_content_hash(std::string_view fingerprint, std::uint64_t size) {
  for (const RomEntry& game : roms)
    if (game.content_hash && *game.content_hash == fingerprint) return true;
  bool found = false;
  // Fingerprints take no part in the display order.
  for (RomEntry& game : roms.games_) {
    if (game.content_hash) continue;
    struct stat st {};
    if (::stat(game.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != size)
      continue;
    auto computed = storage::content_fingerprint(game.path);
    if (!computed) {
      log()->debug("could not fingerprint library ROM {}: {}", text::lossy_utf8(game.path.native()),
                   computed.error().message);
      continue;
    }
    // Kept whether or not it matches: the next lookup need not hash it again.
    if (*computed == fingerprint) found = true;
    game.content_hash = std::move(*computed);
  }
  return found;
}

bool Library::add_bios(fs::path path) {
  if (!io::regular_file_at(path)) return false;
  for (const fs::path& known : bios_files)
    if (paths::same_path(known, path)) return false;
  bios_files.push_back(std::move(path));
  return true;
}

void Library::reconcile() {
  std::erase_if(bios_files, [](const fs::path& path) { return !io::metadata_readable(path); });
  bios::scan_installed_into(*this);
}

}  // namespace rom_manager
