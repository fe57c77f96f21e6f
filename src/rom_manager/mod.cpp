/*
 * Keeps a game collection in memory, in library.json and in display order. Loading parses the JSON
 * into records whose paths are still stored text, checks them, and then resolves those paths
 * against the data directory. Saving turns the paths back into portable text and hands the
 * finished document to an atomic write. The name table for systems serves both directions, so what
 * is written can be read back. Start-up wraps loading: a file that fails to load is set aside, or
 * else the collection is marked as not writable.
 */
#include "rom_manager/mod.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <nlohmann/json.hpp>

#include "atomic_file/atomic_file.h"
#include "io/file.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "rom_manager/bios.h"
#include "rom_manager/profile.h"
#include "rom_manager/storage.h"
#include "rom_manager/title.h"
#include "text/json.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rom_manager {

namespace {

// The position in this table is the numeric value of the System enumerator, so both must keep the
// same order, with the catch-all last. These strings are also what library.json holds under
// "system": changing one makes files that already contain it fail to load.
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

// The comparison is exact, including case: "Nes" gives index 0, while "nes" gives nullopt.
// "Unknown" is an ordinary entry here, so a game stored with it loads normally, whereas a name
// outside the table is left to the caller to reject.
std::optional<System> system_from_variant_name(std::string_view name) {
  for (std::size_t i = 0; i < VARIANT_NAMES.size(); ++i) {
    if (VARIANT_NAMES[i] == name) return static_cast<System>(i);
  }
  return std::nullopt;
}

// Lists the whole table in order, so the text begins "unknown variant `X`, expected one of `Nes`,
// `Snes`, ...". Both the nlohmann conversion and the library reader use it, which keeps their
// wording the same.
std::string unknown_system_variant_message(std::string_view name) {
  std::string message = fmt::format("unknown variant `{}`, expected one of ", name);
  for (std::size_t i = 0; i < VARIANT_NAMES.size(); ++i) {
    if (i > 0) message += ", ";
    message += fmt::format("`{}`", VARIANT_NAMES[i]);
  }
  return message;
}

void to_json(nlohmann::json& j, System system) { j = std::string(variant_name(system)); }

// Found by nlohmann through argument-dependent lookup, as j.get<System>() does below. It reports
// failure by throwing, unlike the library.json reader, which returns errors as values; the target
// is assigned last, so it is unchanged after a throw.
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

// Null is the one value that means "no system". A wrong type or an unknown name still throws from
// the conversion instead of turning into nullopt.
std::optional<System> optional_system_from_json(const nlohmann::json& j) {
  if (j.is_null()) return std::nullopt;
  return j.get<System>();
}

std::string_view RomEntry::preferred_core() const {
  // The namespace qualifier is required: inside the class the unqualified name finds this member,
  // which takes no argument, and hides the free function.
  if (system != System::NeoGeo) return rom_manager::preferred_core(system);
  // A .neo file is a single-file cartridge dump, which geolith plays; zipped
  // arcade sets (and anything else) need fbneo.
  const std::string name = path.filename().native();
  const std::optional<std::string_view> ext = profile::file_extension(name);
  if (ext && text::eq_ignore_ascii_case(*ext, "neo")) return "geolith_libretro";
  return "fbneo_libretro";
}

// The three conditions are combined with "and", and one that is not set lets the game through. A
// default filter with a blank query therefore accepts each game. Favourites are looked up by id,
// the query only in titles.
bool CollectionFilter::matches(const std::vector<std::string>& favorites,
                               const RomEntry& game) const {
  if (favorites_only && std::find(favorites.begin(), favorites.end(), game.id) == favorites.end()) {
    return false;
  }
  if (system && game.system != *system) return false;
  // Surrounding blanks are dropped first, so a query of spaces counts as no query instead of
  // searching for a literal space.
  const std::string_view trimmed = text::trim_whitespace(query);
  if (trimmed.empty()) return true;
  // ASCII-only folding, so that typing never changes what a non-Latin letter
  // matches; the human title is searched too ("the quest" finds "Quest, The").
  const std::string needle = text::ascii_lowercase(trimmed);
  if (text::ascii_lowercase(game.title).find(needle) != std::string::npos) return true;
  return text::ascii_lowercase(title::display_title(game.title)).find(needle) != std::string::npos;
}

// Returns positions in roms, not copies, so the result is stale once roms is added to, removed
// from or reordered. Played games come first, the most recent at the front, then the unplayed ones
// by title key. With A unplayed, B played at 100 and C played at 200, the order is C, B, A.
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
    // Past the previous test both games have a time or both have none, so checking the left one is
    // enough to dereference both. Equal times fall through to the title.
    if (left.last_played && *left.last_played != *right.last_played) {
      return *left.last_played > *right.last_played;
    }
    // std::string compares as unsigned bytes, which is the order wanted.
    return title::sort_key(left.title) < title::sort_key(right.title);
  });
  return order;
}

}  // namespace rom_manager

// ------------------------------------------------------------------ game ids

namespace rom_manager {

namespace {

// The count has to stay between 1 and 63: with 0 the right shift would be by 64 bits, which is
// undefined for a 64-bit value. The rounds below use 13, 16, 17, 21 and 32.
constexpr std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

// One SipHash round. The additions wrap modulo 2^64 by design, and the statement order is part of
// the algorithm: swapping dependent steps changes each hash computed from it, and so no longer
// agrees with values computed earlier.
void sip_round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
  v0 += v1;
  v1 = rotl(v1, 13);
  v1 ^= v0;
  v0 = rotl(v0, 32);
  v2 += v3;
  v3 = rotl(v3, 16);
  v3 ^= v2;
  v0 += v3;
  v3 = rotl(v3, 21);
  v3 ^= v0;
  v2 += v1;
  v1 = rotl(v1, 17);
  v1 ^= v2;
  v2 = rotl(v2, 32);
}

}  // namespace

// Keys k0 = k1 = 0, so the initial state is the constants alone.
SipHasher13::SipHasher13()
    : v0_(0x736f6d6570736575ull),
      v1_(0x646f72616e646f6dull),
      v2_(0x6c7967656e657261ull),
      v3_(0x7465646279746573ull) {}

// Mixes one full 8-byte block with a single round, the "1" in SipHash-1-3. The block goes into v3
// before the round and into v0 after it.
void SipHasher13::compress(std::uint64_t block) {
  v3_ ^= block;
  sip_round(v0_, v1_, v2_, v3_);
  v0_ ^= block;
}

// Collects bytes little-endian in tail_, the first byte in the lowest bits, and compresses once
// eight are there. Leftover bytes stay for the next call, so splitting the same input over several
// calls gives the same hash.
void SipHasher13::write(std::string_view bytes) {
  for (char c : bytes) {
    // The cast to unsigned char matters: where char is signed, a byte such as 0xff would be
    // sign-extended and set all the higher bits of the tail.
    tail_ |= static_cast<std::uint64_t>(static_cast<unsigned char>(c)) << (8 * tail_bytes_);
    if (++tail_bytes_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_bytes_ = 0;
    }
  }
  length_ += bytes.size();
}

// The closing 0xff byte cannot occur in UTF-8, so it marks where a text ends: "ab" then "c" hashes
// differently from "a" then "bc". It also counts towards the length.
void SipHasher13::write_text(std::string_view text) {
  write(text);
  write(std::string_view("\xff", 1));
}

// Works on copies of the state, so the hasher is unchanged and can take more input afterwards.
std::uint64_t SipHasher13::finish() const {
  std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
  // At most seven bytes are pending, which leaves the top byte free for the length modulo 256. For
  // write_text("rom") the tail is 0xff6d6f72 and the length 4, so the last block is
  // 0x04000000ff6d6f72.
  const std::uint64_t block = tail_ | ((length_ & 0xff) << 56);
  v3 ^= block;
  sip_round(v0, v1, v2, v3);
  v0 ^= block;
  v2 ^= 0xff;
  for (int i = 0; i < 3; ++i) sip_round(v0, v1, v2, v3);
  return v0 ^ v1 ^ v2 ^ v3;
}

// Hashes the path text exactly as given, after replacing invalid UTF-8. Nothing is normalised, so
// "a/b" and "a/./b" give different values although they name the same file.
std::uint64_t hash_path(const std::filesystem::path& path) {
  SipHasher13 hasher;
  hasher.write_text(text::lossy_utf8(path.native()));
  return hasher.finish();
}

// Accepts ASCII letters, digits, '-' and '_' and nothing else, so an id cannot contain a dot, a
// slash or a space. The ranges are spelled out, which keeps the result independent of the locale.
// Library::load refuses the whole file if one id fails this test.
bool is_valid_game_id(std::string_view id) {
  if (id.empty()) return false;
  return std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_';
  });
}

}  // namespace rom_manager

// ---------------------------------------------------------------- collection

namespace rom_manager {

namespace {

namespace fs = std::filesystem;
namespace json = text::json;

const logging::Logger& logger() {
  static const logging::Logger log = logging::get("cartvale::rom_manager");
  return log;
}

constexpr std::string_view LIBRARY_FILE = "library.json";

// Metadata readable, symbolic links followed.
bool metadata_readable(const fs::path& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// --- reading

// Reading one of our objects: its known keys, each at most once.
class ObjectReader {
 public:
  // Keeps a reference to the object and pointers into it, so the parsed document must outlive the
  // reader. Call collect() before any lookup; until then each key looks absent.
  ObjectReader(const json::Value& object, std::initializer_list<std::string_view> known)
      : object_(object), known_(known) {}

  // The members of known keys, or the error naming a repeated one.
  tl::expected<void, std::string> collect() {
    for (std::size_t i = 0; i < object_.members.size(); ++i) {
      const auto& [key, value] = object_.members[i];
      // Unknown keys are skipped, even when repeated, so a file with additional fields still
      // loads. Those fields are not kept and disappear at the next save.
      if (std::find(known_.begin(), known_.end(), key) == known_.end()) continue;
      for (const auto& [seen, ignored] : found_) {
        if (seen == key)
          return tl::unexpected(
              json::located(fmt::format("duplicate field `{}`", key), object_.key_positions[i]));
      }
      found_.emplace_back(key, &value);
    }
    return {};
  }

  // A key whose value is null is still found here. Use optional() where null should count as
  // absent.
  const json::Value* find(std::string_view key) const {
    for (const auto& [seen, value] : found_)
      if (seen == key) return value;
    return nullptr;
  }

  tl::expected<const json::Value*, std::string> require(std::string_view key) const {
    if (const json::Value* value = find(key)) return value;
    // The missing key has no position of its own, so the message points at the end of the object
    // that lacks it.
    return tl::unexpected(json::located(fmt::format("missing field `{}`", key), object_.end));
  }

  // Absent and null are both none.
  const json::Value* optional(std::string_view key) const {
    const json::Value* value = find(key);
    if (value == nullptr || value->type == json::Type::Null) return nullptr;
    return value;
  }

 private:
  const json::Value& object_;
  // A copy, since the array behind an initializer_list is gone once the constructor call has
  // finished. The views themselves point at string literals, which stay valid.
  std::vector<std::string_view> known_;
  std::vector<std::pair<std::string_view, const json::Value*>> found_;
};

tl::unexpected<std::string> wrong_type(const json::Value& value, std::string_view expected) {
  return tl::unexpected(json::wrong_type_message(value, expected));
}

tl::expected<std::string, std::string> read_string(const json::Value& value) {
  if (value.type != json::Type::String) return wrong_type(value, "a string");
  return value.text;
}

template <typename T>
tl::expected<T, std::string> read_unsigned(const json::Value& value) {
  const std::string_view expected = sizeof(T) == 8 ? "u64" : "u32";
  if (value.type != json::Type::Number) return wrong_type(value, expected);
  auto number = json::as_unsigned(value);
  // The range check comes before the narrowing cast: 4294967296 read as a 32-bit value is an error
  // here, where the cast alone would turn it into 0. The message quotes the number as it was
  // written in the file.
  if (!number || *number > std::numeric_limits<T>::max())
    return tl::unexpected(json::located(
        fmt::format("invalid value: number `{}`, expected {}", value.text, expected), value.at));
  return static_cast<T>(*number);
}

// One element of the wrong type fails the whole list; no partial result is returned.
tl::expected<std::vector<std::string>, std::string> read_strings(const json::Value& value) {
  if (value.type != json::Type::Array) return wrong_type(value, "a sequence");
  std::vector<std::string> out;
  out.reserve(value.items.size());
  for (const json::Value& item : value.items) {
    auto text = read_string(item);
    if (!text) return tl::unexpected(text.error());
    out.push_back(std::move(*text));
  }
  return out;
}

// Both fields may be left out, so "{}" is a valid value: no total and an empty disc list. This
// matches save(), which omits them in just those cases.
tl::expected<disc_set::MultiDiscInfo, std::string> read_multi_disc(const json::Value& value) {
  if (value.type != json::Type::Object) return wrong_type(value, "struct MultiDiscInfo");
  ObjectReader reader(value, {"total", "present"});
  if (auto ok = reader.collect(); !ok) return tl::unexpected(ok.error());
  disc_set::MultiDiscInfo info;
  if (const json::Value* total = reader.optional("total")) {
    auto number = read_unsigned<std::uint32_t>(*total);
    if (!number) return tl::unexpected(number.error());
    info.total = *number;
  }
  // Uses find() and not optional(), so a null "present" is an error, while a null "total" above is
  // accepted as none.
  if (const json::Value* present = reader.find("present")) {
    if (present->type != json::Type::Array) return wrong_type(*present, "a sequence");
    for (const json::Value& item : present->items) {
      auto number = read_unsigned<std::uint32_t>(item);
      if (!number) return tl::unexpected(number.error());
      info.present.push_back(*number);
    }
  }
  return info;
}

// A game as stored: its path is still the stored text.
tl::expected<std::pair<RomEntry, std::string>, std::string> read_game(const json::Value& value) {
  // The path is returned beside the entry because making it a real path needs the data directory,
  // which is known to Library::load but not here. Until then entry.path is empty.
  if (value.type != json::Type::Object) return wrong_type(value, "struct RomEntry");
  ObjectReader reader(
      value, {"id", "title", "path", "system", "last_played", "multi_disc", "content_hash"});
  if (auto ok = reader.collect(); !ok) return tl::unexpected(ok.error());
  RomEntry entry;
  std::string stored_path;
  // The order of this list decides which problem is reported when several fields are missing or
  // wrong: the first one met ends the read.
  for (std::string_view key : {"id", "title", "path"}) {
    auto field = reader.require(key);
    if (!field) return tl::unexpected(field.error());
    auto text = read_string(**field);
    if (!text) return tl::unexpected(text.error());
    if (key == "id") entry.id = std::move(*text);
    if (key == "title") entry.title = std::move(*text);
    if (key == "path") stored_path = std::move(*text);
  }
  auto system = reader.require("system");
  if (!system) return tl::unexpected(system.error());
  auto system_name = read_string(**system);
  if (!system_name) return tl::unexpected(system_name.error());
  auto parsed = system_from_variant_name(*system_name);
  if (!parsed)
    return tl::unexpected(
        json::located(unknown_system_variant_message(*system_name), (*system)->at));
  entry.system = *parsed;
  if (const json::Value* last = reader.optional("last_played")) {
    auto number = read_unsigned<std::uint64_t>(*last);
    if (!number) return tl::unexpected(number.error());
    entry.last_played = *number;
  }
  if (const json::Value* multi = reader.optional("multi_disc")) {
    auto info = read_multi_disc(*multi);
    if (!info) return tl::unexpected(info.error());
    entry.multi_disc = std::move(*info);
  }
  if (const json::Value* hash = reader.optional("content_hash")) {
    auto text = read_string(*hash);
    if (!text) return tl::unexpected(text.error());
    entry.content_hash = std::move(*text);
  }
  return std::pair<RomEntry, std::string>(std::move(entry), std::move(stored_path));
}

// The file's content after its types are checked, but before ids are validated and paths resolved.
struct StoredLibrary {
  std::vector<std::pair<RomEntry, std::string>> roms;
  std::vector<std::string> bios_files;
  std::vector<std::string> favorites;
};

tl::expected<StoredLibrary, std::string> read_library(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) return tl::unexpected(document.error());
  if (document->type != json::Type::Object) return wrong_type(*document, "struct Library");
  ObjectReader reader(*document, {"roms", "bios_files", "favorites"});
  if (auto ok = reader.collect(); !ok) return tl::unexpected(ok.error());
  // Both required keys are looked up before either is decoded, so a missing "bios_files" is
  // reported ahead of a bad game inside "roms".
  auto roms = reader.require("roms");
  if (!roms) return tl::unexpected(roms.error());
  auto bios = reader.require("bios_files");
  if (!bios) return tl::unexpected(bios.error());

  StoredLibrary stored;
  if ((*roms)->type != json::Type::Array) return wrong_type(**roms, "a sequence");
  stored.roms.reserve((*roms)->items.size());
  for (const json::Value& item : (*roms)->items) {
    auto game = read_game(item);
    if (!game) return tl::unexpected(game.error());
    stored.roms.push_back(std::move(*game));
  }
  auto bios_files = read_strings(**bios);
  if (!bios_files) return tl::unexpected(bios_files.error());
  stored.bios_files = std::move(*bios_files);
  // Files without "favorites" load with an empty list. If the key is there it must hold an array;
  // null is refused.
  if (const json::Value* favorites = reader.find("favorites")) {
    auto ids = read_strings(*favorites);
    if (!ids) return tl::unexpected(ids.error());
    stored.favorites = std::move(*ids);
  }
  return stored;
}

// --- writing

// A small writer for the fixed layout: two-space indentation, ": " after
// keys, one element per line, "[]" and "{}" when empty.
class PrettyWriter {
 public:
  // Moves the text out, so call it once, after the last bracket is closed. The result has no
  // newline at its end.
  std::string take() { return std::move(out_); }

  void begin_object() { open('{'); }
  void end_object() { close('}'); }
  void begin_array() { open('['); }
  void end_array() { close(']'); }

  // Must be followed by exactly one value or container. The flag set here makes that value stay on
  // the key's line, without a comma or line break before it.
  void key(std::string_view name) {
    element();
    json::append_string(out_, name);
    out_ += ": ";
    after_key_ = true;
  }
  void string(std::string_view value) {
    element();
    // Every text in memory should be UTF-8 already; one that is not is
    // written with its invalid bytes replaced, so the file stays readable.
    if (text::is_valid_utf8(value)) {
      json::append_string(out_, value);
    } else {
      json::append_string(out_, text::lossy_utf8(value));
    }
  }
  void number(std::uint64_t value) {
    element();
    out_ += std::to_string(value);
  }

 private:
  struct Level {
    bool empty = true;
  };

  // Runs before each key, value and opening bracket and decides what separates it from the text
  // before. After a key it adds nothing; at the top level nothing either; otherwise a comma unless
  // it is the first element, then a new indented line. So key("a"), number(1), key("b"), number(2)
  // inside an object give `"a": 1,` and `"b": 2` on separate lines.
  void element() {
    if (after_key_) {
      after_key_ = false;
      return;
    }
    if (levels_.empty()) return;
    if (!levels_.back().empty) out_.push_back(',');
    levels_.back().empty = false;
    newline();
  }
  // The bracket is itself an element of the enclosing level, so element() has to run before the
  // new level is pushed; otherwise the comma and indentation would be worked out for the inner
  // level.
  void open(char bracket) {
    element();
    out_.push_back(bracket);
    levels_.push_back({});
  }
  // The level is popped before the line break, so the closing bracket lines up with the line that
  // opened it. An empty container gets no break, which yields "[]" or "{}". Each call needs a
  // matching open, since back() on an empty vector is undefined.
  void close(char bracket) {
    const bool empty = levels_.back().empty;
    levels_.pop_back();
    if (!empty) newline();
    out_.push_back(bracket);
  }
  void newline() {
    out_.push_back('\n');
    out_.append(2 * levels_.size(), ' ');
  }

  std::string out_;
  std::vector<Level> levels_;
  bool after_key_ = false;
};

const io::Error INVALID_PATH_TEXT(io::ErrorKind::Other, "path contains invalid UTF-8 characters");

}  // namespace

// Returns either a complete library or an error, with no partly filled result. The BIOS scan runs
// both for a new collection and for one read from the file.
io::Result<Library> Library::load(const fs::path& data_dir) {
  const fs::path file = data_dir / LIBRARY_FILE;
  struct stat st {};
  if (::stat(file.c_str(), &st) != 0) {
    // Only a file that is not there means a new collection. Any other failure
    // (no permission, an I/O error, a loop of links) is a failed load, so the
    // user's collection is never replaced by an empty one on the next save.
    if (errno != ENOENT) return io::fail(io::Error::last_os_error());
    Library empty;
    bios::scan_installed_into(empty);
    return empty;
  }
  auto bytes = io::read_file(file);
  if (!bytes) return tl::unexpected(bytes.error());
  auto stored = read_library(*bytes);
  if (!stored) return io::fail(io::ErrorKind::Other, stored.error());
  // All ids are checked before any path is resolved, and a single bad one refuses the file.
  // Dropping just that game would lose it for good at the next save.
  for (const auto& [game, path] : stored->roms) {
    if (!is_valid_game_id(game.id)) return io::fail(io::ErrorKind::InvalidData, "invalid game ID");
  }

  Library library;
  library.roms.reserve(stored->roms.size());
  for (auto& [game, path] : stored->roms) {
    game.path = paths::resolve_portable_path(data_dir, path);
    library.roms.push_back(std::move(game));
  }
  for (const std::string& path : stored->bios_files)
    library.bios_files.push_back(paths::resolve_portable_path(data_dir, path));
  library.favorites = std::move(stored->favorites);
  bios::scan_installed_into(library);
  return library;
}

// The whole document is built in memory first, so a path that cannot be stored ends the call
// before library.json is touched. Fields without a value are left out, and the reader takes their
// absence as none.
io::Status Library::save(const fs::path& data_dir) const {
  auto stored_path = [&](const fs::path& path) -> std::optional<std::string> {
    std::string text = paths::portable_path(data_dir, path);
    // Paths are refused where other texts are repaired: a path with replaced bytes would name a
    // different file when loaded again.
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return text;
  };

  PrettyWriter w;
  w.begin_object();
  w.key("roms");
  w.begin_array();
  for (const RomEntry& game : roms) {
    auto path = stored_path(game.path);
    if (!path) return io::fail(INVALID_PATH_TEXT);
    w.begin_object();
    w.key("id");
    w.string(game.id);
    w.key("title");
    w.string(game.title);
    w.key("path");
    w.string(*path);
    w.key("system");
    w.string(variant_name(game.system));
    if (game.last_played) {
      w.key("last_played");
      w.number(*game.last_played);
    }
    if (game.multi_disc) {
      w.key("multi_disc");
      w.begin_object();
      if (game.multi_disc->total) {
        w.key("total");
        w.number(*game.multi_disc->total);
      }
      if (!game.multi_disc->present.empty()) {
        w.key("present");
        w.begin_array();
        for (std::uint32_t disc : game.multi_disc->present) w.number(disc);
        w.end_array();
      }
      w.end_object();
    }
    if (game.content_hash) {
      w.key("content_hash");
      w.string(*game.content_hash);
    }
    w.end_object();
  }
  w.end_array();
  w.key("bios_files");
  w.begin_array();
  for (const fs::path& bios : bios_files) {
    auto path = stored_path(bios);
    if (!path) return io::fail(INVALID_PATH_TEXT);
    w.string(*path);
  }
  w.end_array();
  w.key("favorites");
  w.begin_array();
  for (const std::string& id : favorites) w.string(id);
  w.end_array();
  w.end_object();
  return atomic_file::write(data_dir / LIBRARY_FILE, w.take());
}

// Replaces the first game that shares the id, the path or a known content hash, and appends when
// there is none. The replaced game keeps its position in roms, which the sort uses to break ties.
// Having no hash on both sides does not count as a match.
void Library::upsert_rom_entry(RomEntry entry) {
  for (RomEntry& game : roms) {
    const bool same = game.id == entry.id || paths::same_path(game.path, entry.path) ||
                      (entry.content_hash && game.content_hash == entry.content_hash);
    if (!same) continue;
    game.id = std::move(entry.id);
    game.title = std::move(entry.title);
    game.path = std::move(entry.path);
    game.system = entry.system;
    // The disc information is taken over even when it is empty, but the two fields below are
    // replaced only by an actual value. Importing a game again therefore does not erase its play
    // time or a hash already computed.
    game.multi_disc = std::move(entry.multi_disc);
    if (entry.last_played) game.last_played = entry.last_played;
    if (entry.content_hash) game.content_hash = std::move(entry.content_hash);
    return;
  }
  roms.push_back(std::move(entry));
}

// Removes the id if it is listed, otherwise adds it at the end. The id is not checked against
// roms, and nothing is written until save() is called.
void Library::toggle_favorite(std::string_view id) {
  auto it = std::find(favorites.begin(), favorites.end(), id);
  if (it != favorites.end()) {
    favorites.erase(it);
  } else {
    favorites.emplace_back(id);
  }
}

// Finds a listed game whose file is gone and which the given file could stand for. It returns the
// id already in the collection, which can differ from the one passed in when the match was made by
// hash; restore_rom_file takes that id.
std::optional<std::string> Library::missing_game_for(
    std::string_view id, const std::optional<std::string>& fingerprint) const {
  for (const RomEntry& game : roms) {
    if (metadata_readable(game.path)) continue;
    // When both hashes are known they alone decide, so the same id with different content is no
    // match. The id counts only if one of the hashes is absent.
    const bool matches =
        fingerprint && game.content_hash ? *game.content_hash == *fingerprint : game.id == id;
    if (matches) return game.id;
  }
  return std::nullopt;
}

// Changes the path and, if given, the hash; title, play time and favourite status survive. An
// unknown id is silently ignored.
void Library::restore_rom_file(std::string_view id, fs::path path,
                               std::optional<std::string> fingerprint) {
  for (RomEntry& game : roms) {
    if (game.id != id) continue;
    game.path = std::move(path);
    if (fingerprint) game.content_hash = std::move(fingerprint);
    return;
  }
}

// Not const, because it stores the hashes it computes. The first loop uses known hashes and reads
// no files. The second handles games without one, and hashes a file only if its size equals the
// given size, since files of different length cannot have the same content.
bool Library::contains_content_hash(std::string_view fingerprint, std::uint64_t size) {
  for (const RomEntry& game : roms)
    if (game.content_hash && *game.content_hash == fingerprint) return true;
  bool found = false;
  for (RomEntry& game : roms) {
    if (game.content_hash) continue;
    struct stat st {};
    if (::stat(game.path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uint64_t>(st.st_size) != size)
      continue;
    auto computed = storage::content_fingerprint(game.path);
    if (!computed) {
      logger()->debug("could not fingerprint library ROM {}: {}",
                      text::lossy_utf8(game.path.native()), computed.error().message);
      continue;
    }
    // Kept whether or not it matches: the next lookup need not hash it again.
    if (*computed == fingerprint) found = true;
    game.content_hash = std::move(*computed);
  }
  return found;
}

// True means the path was added; false covers both a path that is not a regular file and one
// already listed. Symbolic links are followed, so a link to a regular file is accepted.
bool Library::add_bios(fs::path path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  for (const fs::path& known : bios_files)
    if (paths::same_path(known, path)) return false;
  bios_files.push_back(std::move(path));
  return true;
}

// Drops BIOS records whose file can no longer be reached, then scans again. Games are deliberately
// not treated this way: a missing one stays in roms, so that restore_rom_file can give it a new
// path.
void Library::reconcile() {
  std::erase_if(bios_files, [](const fs::path& path) { return !metadata_readable(path); });
  bios::scan_installed_into(*this);
}

// Does not fail: after a load error the caller gets an otherwise empty collection with a notice.
// Library::save does not know about the writable flag, so whoever holds the result must check it
// before saving.
CollectionStartup start_collection(const fs::path& data_dir) {
  CollectionStartup startup;
  const fs::path file = data_dir / LIBRARY_FILE;
  auto loaded = Library::load(data_dir);
  if (loaded) {
    startup.library = std::move(*loaded);
  } else {
    const std::string& error = loaded.error().message;
    logger()->warn("could not load {}: {}", text::lossy_utf8(file.native()), error);
    // Moving the damaged file away is what makes later saves acceptable, since library.json is
    // then free and the old content remains under the returned name.
    auto aside = atomic_file::set_aside(file, "damaged");
    if (aside) {
      startup.notice = StartupNotice{
          true, fmt::format("Could not load library: {}. The old file is kept as {}; your games "
                            "and saves are still on disk.",
                            error, text::lossy_utf8(aside->native()))};
    } else {
      // The file stays where it is, and saving would replace it: the
      // collection is read-only until the program ends.
      startup.writable = false;
      startup.notice = StartupNotice{
          true, fmt::format("Could not load library from {}: {}. The file was left unchanged, "
                            "and changes to the collection are not saved.",
                            text::lossy_utf8(file.native()), error)};
    }
  }
  startup.library.reconcile();
  // Missing games are counted only after a successful load, so this milder notice cannot replace
  // the one about the failure. If no file is missing, no notice is set here.
  if (loaded) {
    const auto missing =
        std::count_if(startup.library.roms.begin(), startup.library.roms.end(),
                      [](const RomEntry& game) { return !metadata_readable(game.path); });
    if (missing == 1) {
      startup.notice =
          StartupNotice{false, "1 game file is missing. The game stays in your collection."};
    } else if (missing > 1) {
      startup.notice = StartupNotice{
          false,
          fmt::format("{} game files are missing. The games stay in your collection.", missing)};
    }
  }
  return startup;
}

}  // namespace rom_manager
