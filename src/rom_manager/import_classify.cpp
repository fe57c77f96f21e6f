/*
 * Imports a folder under a system that the caller names, without running detection. For Neo Geo
 * the whole folder becomes one set and goes through the arcade set import; for other systems each
 * file is tried as a game of its own. The single-file path tests for an existing id, then a
 * missing game, then equal content, before it copies anything.
 */
#include "rom_manager/import_classify.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "io/file_status.h"
#include "logging/logging.h"
#include "rom_manager/archives.h"
#include "rom_manager/arcade_set.h"
#include "rom_manager/detection.h"
#include "rom_manager/game_id.h"
#include "rom_manager/import_arcade_set.h"
#include "rom_manager/import_file.h"
#include "rom_manager/storage.h"
#include "text/utf8.h"

CARTVALE_LOG_TARGET("cartvale::rom_manager::import")

namespace rom_manager::import {

namespace fs = std::filesystem;

namespace {

std::string utf8_name(const fs::path& path) {
  const std::string name = path.filename().native();
  return text::is_valid_utf8(name) ? name : std::string();
}

void import_as_neogeo_set(const UnresolvedImport& folder, const fs::path& data_dir,
                          Library& library, ImportSummary& summary) {
  auto [set_name, title] = arcade_set::names_from_stem(folder.label);
  arcade_set::DetectedArcadeSet set;
  set.title = std::move(title);
  set.set_name = std::move(set_name);
  set.system = System::NeoGeo;
  std::vector<fs::path> games;
  std::vector<fs::path> bios;
  // A name that is not UTF-8 is tested as an empty string; the file itself is still passed on by
  // its path.
  for (const fs::path& file : folder.files)
    (arcade_set::is_neogeo_bios_filename(utf8_name(file)) ? bios : games).push_back(file);
  // With three BIOS names and one other file, games holds one entry, so all four files become
  // chips of the set and bios_files stays empty.
  if (games.size() >= 2) {
    set.files = std::move(games);
    set.bios_files = std::move(bios);
  } else {
    // A lone game file is not told apart from BIOS names: everything goes in.
    set.files = folder.files;
  }
  import_arcade_set(std::move(set), data_dir, library, summary);
}

void import_as_game(System system, const fs::path& file, const fs::path& data_dir,
                    Library& library, ImportSummary& summary) {
  const std::string stem = detection::file_stem(file);
  const std::string title =
      !file.filename().empty() && text::is_valid_utf8(stem) && !stem.empty() ? stem : "Game";
  // The id is hashed from the path, so the same file in another folder gets another id. Such
  // copies are caught further down by the fingerprint.
  const std::string id = fmt::format("{:x}", hash_path(file));

  const RomEntry* same_id = library.first_game_with_id(id);
  // Tested before the fingerprint, so a repeated import of the same path does not have to read the
  // content.
  if (same_id != nullptr && io::metadata_readable(same_id->path)) {
    ++summary.duplicates;
    return;
  }
  std::optional<std::string> fingerprint;
  // A failed fingerprint does not stop the import. The game is then stored without a content hash
  // and the content comparison is skipped.
  if (auto computed = storage::content_fingerprint(file))
    fingerprint = std::move(*computed);
  // Must precede the content comparison: a returning game whose entry already carries this hash
  // could otherwise be taken for a duplicate and stay without its file.
  if (auto missing = library.missing_game_for(id, fingerprint)) {
    restore_missing_game(file, data_dir, library, summary, *missing, std::move(fingerprint));
    return;
  }
  if (fingerprint) {
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(file, ec);
    // When the size cannot be read, 0 is passed in its place.
    if (library.contains_content_hash(*fingerprint, ec ? 0 : size)) {
      ++summary.duplicates;
      return;
    }
  }
  auto stored = storage::ingest_rom_cancellable(file, data_dir, id, archives::NEVER_CANCELLED);
  if (!stored) {
    log()->warn("failed to ingest {}: {}", file.string(), stored.error().text());
    ++summary.skipped;
    return;
  }
  RomEntry entry;
  entry.id = id;
  entry.title = title;
  entry.path = std::move(*stored);
  entry.system = system;
  entry.content_hash = std::move(fingerprint);
  library.upsert_rom_entry(std::move(entry));
  ++summary.games;
}

}  // namespace

void confirm_unresolved_import(System system, const UnresolvedImport& folder,
                               const fs::path& data_dir, Library& library,
                               ImportSummary& summary) {
  if (system == System::NeoGeo) return import_as_neogeo_set(folder, data_dir, library, summary);
  // The files run in order over the same collection, so each one is tested against the games added
  // by those before it.
  for (const fs::path& file : folder.files) import_as_game(system, file, data_dir, library, summary);
}

}  // namespace rom_manager::import
