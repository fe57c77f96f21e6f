#pragma once

// The collection (`Library`): its games, BIOS files and favourites, the
// library.json file it is kept in, and the library screen's filter and order.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/error.h"
#include "rom_manager/display_order.h"
#include "rom_manager/game_index.h"
#include "rom_manager/game.h"
#include "rom_manager/game_list.h"
#include "rom_manager/system.h"

namespace rom_manager {

// The collection's file in the data directory.
inline constexpr std::string_view LIBRARY_FILE = "library.json";

// The library screen's filter.
struct CollectionFilter {
  // The search text as typed; surrounding white space is ignored.
  std::string query;
  bool favorites_only = false;
  std::optional<System> system;

  // Whether `game` passes, given the collection's favourites.
  bool matches(const std::vector<std::string>& favorites, const RomEntry& game) const;

  bool operator==(const CollectionFilter&) const = default;
};

// The collection. Copies are deep.
struct Library {
  // Games in import order (the last tie-breaker of the display order). A
  // game changes only through the operations below.
  GameList roms;
  // Paths of known BIOS files.
  std::vector<std::filesystem::path> bios_files;
  // Favourite game ids in the order they were marked.
  std::vector<std::string> favorites;

  // Reads library.json of the data directory, with stored paths resolved
  // against it, and adds the BIOS folder's files. A missing file is an empty
  // collection; any other failure to read it is an error, so that a save
  // cannot replace a collection that only failed to load.
  static io::Result<Library> load(const std::filesystem::path& data_dir);
  // Writes library.json crash-safely with paths in their stored form. A path
  // that is not UTF-8 fails the save ("path contains invalid UTF-8
  // characters") and nothing is written.
  io::Status save(const std::filesystem::path& data_dir) const;

  // Replaces the first game with the same id, the same path (part by part) or,
  // when the entry has one, the same fingerprint, keeping that game's place,
  // last-played time and fingerprint when the entry has none; else appends.
  void upsert_rom_entry(RomEntry entry);
  // Adds the id to the favourites, or removes its first occurrence.
  void toggle_favorite(std::string_view id);
  // The id of the first game whose file is gone and that a new file with this
  // id and fingerprint would restore: by fingerprint when both have one, else
  // by id.
  std::optional<std::string> missing_game_for(std::string_view id,
                                              const std::optional<std::string>& fingerprint) const;
  // Points the first game with the id at a new file (and fingerprint, when
  // given).
  void restore_rom_file(std::string_view id, std::filesystem::path path,
                        std::optional<std::string> fingerprint);
  // Whether a game has this fingerprint. Games without one whose file has
  // exactly `size` bytes are fingerprinted first, and keep what was computed.
  bool contains_content_hash(std::string_view fingerprint, std::uint64_t size);
  // Adds an existing regular file not yet known; true when added.
  bool add_bios(std::filesystem::path path);
  // Drops BIOS paths that are gone, then adds the BIOS folder's files.
  void reconcile();

  // Changes the game at `index` (below roms.size()) with `edit`: the one way
  // to change a game from outside, such as the import merge or a title edit.
  void edit_game(std::size_t index, const std::function<void(RomEntry&)>& edit);
  // The first game with the id was started at `when` (Unix seconds).
  void mark_played(std::string_view id, std::uint64_t when);
  // The first game with the id, or none; valid until the games change.
  const RomEntry* first_game_with_id(std::string_view id) const;

  // Indexes into `roms` of the games passing `filter`, in display order:
  // played games first, latest first; then by title::sort_key; then by index.
  // Kept between calls: asking again with nothing changed costs a copy.
  std::vector<std::size_t> collection_order_filtered(const CollectionFilter& filter) const;

  bool operator==(const Library&) const = default;

 private:
  // The index brought up to date with the games.
  const GameIndex& index() const;

  mutable DisplayOrder display_order_;
  mutable GameIndex index_;
};

}  // namespace rom_manager
