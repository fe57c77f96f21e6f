#pragma once

// One game of the collection (`RomEntry`), the discs of a multi-disc game,
// and the rule for game ids.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/system.h"

namespace rom_manager {

namespace disc_set {

// The discs of a multi-disc game that are in the collection. Operations are in
// rom_manager/disc_set.h.
struct MultiDiscInfo {
  // The number of discs of the set, when known.
  std::optional<std::uint32_t> total;
  // How many missing disc numbers a list or label names at most.
  static constexpr std::size_t MISSING_DISCS_LISTED = 64;

  // Disc numbers present, ascending, no repeats, each at least 1.
  std::vector<std::uint32_t> present;

  // Sorts `present`, drops its repeats and its 0s; discs above the total stay.
  // A list read from a file is brought to this form before any query, which
  // count and search it as a sorted set.
  void normalise();
  // Adds a disc (disc 0 is ignored) and raises the total to `disc_total` when
  // that is larger.
  void merge_disc(std::uint32_t disc, std::optional<std::uint32_t> disc_total);
  // A known total of at least 1 with some disc from 1 to the total missing.
  bool is_incomplete() const;
  // The numbers 1 to `total` not present, ascending; empty without a total.
  // At most `limit` of them: a total read from a file name can be in the
  // billions, and listing them all would exhaust memory.
  std::vector<std::uint32_t> missing_discs(std::size_t limit = MISSING_DISCS_LISTED) const;
  // What the card says about the set, e.g. "Discs 2/3 — missing 2".
  std::string status_label() const;

  bool operator==(const MultiDiscInfo&) const = default;
};

}  // namespace disc_set

// One game of the collection.
struct RomEntry {
  // Game id: lowercase hexadecimal of `hash_path`; names the game's folders.
  std::string id;
  // The title as imported, tags included; screens show title::display_title.
  std::string title;
  // The game file (for a multi-disc game its playlist.m3u), absolute in memory.
  std::filesystem::path path;
  System system = System::Unknown;
  // Seconds since the Unix epoch of the last successful start.
  std::optional<std::uint64_t> last_played;
  std::optional<disc_set::MultiDiscInfo> multi_disc;
  // Content fingerprint, 64 lowercase hexadecimal digits.
  std::optional<std::string> content_hash;

  // The core id for this game: the system's preferred core, except Neo Geo,
  // where a ".neo" file (ASCII case-insensitive) prefers "geolith_libretro" and
  // anything else (a zipped arcade set) "fbneo_libretro"; "unknown" for
  // `Unknown`.
  std::string_view preferred_core() const;

  bool operator==(const RomEntry&) const = default;
};

// A single-file Neo Geo cartridge dump: a ".neo" name, ASCII case-insensitive.
bool is_neo_file(const std::filesystem::path& path);

// True for a non-empty id of ASCII letters, digits, '-' and '_': ids become
// folder names, so nothing else is accepted.
bool is_valid_game_id(std::string_view id);

}  // namespace rom_manager
