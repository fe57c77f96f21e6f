#pragma once

// The collection's plain data: the systems CartVale knows, one game
// (`RomEntry`), the collection (`Library`) and the library screen's filter.
// The per-system facts live in the table of rom_manager/profile.h.

#include <fmt/format.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <tl/expected.hpp>
#include <vector>

#include "io/error.h"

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

// JSON: a string holding the variant name. Reading anything but one of the
// nineteen names throws nlohmann::json::other_error with the message above
// (or a type_error when the value is not a string).
void to_json(nlohmann::json& j, System system);
void from_json(const nlohmann::json& j, System& system);
// An optional system is null when absent.
nlohmann::json optional_system_to_json(const std::optional<System>& system);
std::optional<System> optional_system_from_json(const nlohmann::json& j);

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
  // Games in import order (the last tie-breaker of the display order).
  std::vector<RomEntry> roms;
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

  // Indexes into `roms` of the games passing `filter`, in display order:
  // played games first, latest first; then by title::sort_key; then by index.
  std::vector<std::size_t> collection_order_filtered(const CollectionFilter& filter) const;

  bool operator==(const Library&) const = default;
};

// True for a non-empty id of ASCII letters, digits, '-' and '_': ids become
// folder names, so nothing else is accepted.
bool is_valid_game_id(std::string_view id);

// SipHash-1-3 with both keys zero, fed in pieces: the hash behind game ids.
class SipHasher13 {
 public:
  SipHasher13();
  void write(std::string_view bytes);
  // A text as ids hash it: its bytes followed by one 0xFF byte.
  void write_text(std::string_view text);
  std::uint64_t finish() const;

 private:
  void compress(std::uint64_t block);
  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  std::size_t tail_bytes_ = 0;
  std::uint64_t length_ = 0;
};

// The game-id hash of a path: its text (invalid UTF-8 replaced by U+FFFD) as
// SipHasher13::write_text hashes it. The id is this number in lowercase
// hexadecimal without leading zeros ("{:x}").
std::uint64_t hash_path(const std::filesystem::path& path);

// What the collection's start-up leaves for the status line.
struct StartupNotice {
  bool is_error = false;
  std::string text;
  bool operator==(const StartupNotice&) const = default;
};

// The collection as the application starts with it.
struct CollectionStartup {
  Library library;
  // False when library.json could be neither loaded nor moved aside: saving
  // would replace the user's file, so nothing is saved for the rest of the run.
  bool writable = true;
  std::optional<StartupNotice> notice;
};

// Loads the collection; a file that fails to load is set aside as "damaged"
// and the collection starts empty (or, when it cannot be set aside, starts
// empty and read-only). Then reconciles the BIOS files and, after a
// successful load, counts the games whose files are missing.
CollectionStartup start_collection(const std::filesystem::path& data_dir);

}  // namespace rom_manager

// "{}" of a system is its display label.
template <>
struct fmt::formatter<rom_manager::System> : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(rom_manager::System system, FormatContext& ctx) const {
    return fmt::formatter<std::string_view>::format(rom_manager::label(system), ctx);
  }
};
