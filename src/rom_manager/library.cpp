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

const GameIndex& Library::index() const {
  index_.sync(roms.games_, roms.generation_);
  return index_;
}

void Library::edit_game(std::size_t index, const std::function<void(RomEntry&)>& edit) {
  edit(roms.games_.at(index));
  display_order_.game_changed(index);
  index_.renew(roms.games_, index);
}

const RomEntry* Library::first_game_with_id(std::string_view id) const {
  const auto& found = index().with_id(id);
  return found.empty() ? nullptr : &roms[found.front()];
}

void Library::mark_played(std::string_view id, std::uint64_t when) {
  const auto& found = index().with_id(id);
  if (found.empty()) return;
  const std::size_t i = found.front();
  roms.games_[i].last_played = when;
  display_order_.game_changed(i);
}

void Library::upsert_rom_entry(RomEntry entry) {
  // The first game that has the id, the path or the fingerprint.
  std::optional<std::size_t> first;
  const auto consider = [&first](const GameIndex::Indexes& found) {
    if (!found.empty() && (!first || found.front() < *first)) first = found.front();
  };
  const GameIndex& known = index();
  consider(known.with_id(entry.id));
  consider(known.with_path(entry.path));
  if (entry.content_hash) consider(known.with_fingerprint(*entry.content_hash));
  if (first) {
    const std::size_t i = *first;
    RomEntry& game = roms.games_[i];
    game.id = std::move(entry.id);
    game.title = std::move(entry.title);
    game.path = std::move(entry.path);
    game.system = entry.system;
    game.multi_disc = std::move(entry.multi_disc);
    if (entry.last_played) game.last_played = entry.last_played;
    if (entry.content_hash) game.content_hash = std::move(entry.content_hash);
    display_order_.game_changed(i);
    index_.renew(roms.games_, i);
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
  // A game matches by fingerprint when both have one, else by id: those with
  // the fingerprint, and those with the id that have none (or all with the id
  // when no fingerprint is given), in import order. Only these are looked for
  // on disk.
  const GameIndex& known = index();
  std::vector<std::uint32_t> candidates;
  for (const std::uint32_t i : known.with_id(id))
    if (!fingerprint || !roms[i].content_hash) candidates.push_back(i);
  if (fingerprint) {
    const auto& same = known.with_fingerprint(*fingerprint);
    candidates.insert(candidates.end(), same.begin(), same.end());
    std::sort(candidates.begin(), candidates.end());
  }
  for (const std::uint32_t i : candidates)
    if (!io::metadata_readable(roms[i].path)) return roms[i].id;
  return std::nullopt;
}

void Library::restore_rom_file(std::string_view id, fs::path path,
                               std::optional<std::string> fingerprint) {
  const auto& found = index().with_id(id);
  if (found.empty()) return;
  const std::size_t i = found.front();
  RomEntry& game = roms.games_[i];
  game.path = std::move(path);
  if (fingerprint) game.content_hash = std::move(fingerprint);
  index_.renew(roms.games_, i);
}

bool Library::contains_content_hash(std::string_view fingerprint, std::uint64_t size) {
  if (!index().with_fingerprint(fingerprint).empty()) return true;
  bool found = false;
  // Fingerprints take no part in the display order. The set changes as games
  // get theirs, so walk a copy.
  const std::vector<std::uint32_t> unhashed(index_.without_fingerprint().begin(),
                                            index_.without_fingerprint().end());
  for (const std::uint32_t i : unhashed) {
    RomEntry& game = roms.games_[i];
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
    index_.renew(roms.games_, i);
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
