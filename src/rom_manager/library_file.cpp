// Reading and writing library.json.

#include <sys/stat.h>

#include <cerrno>
#include <unordered_set>

#include "atomic_file/atomic_file.h"
#include "io/file.h"
#include "paths/paths.h"
#include "paths/portable_form.h"
#include "rom_manager/bios.h"
#include "rom_manager/library.h"
#include "text/json.h"
#include "text/json_object.h"
#include "text/json_writer.h"
#include "text/utf8.h"

namespace rom_manager {

namespace {

namespace fs = std::filesystem;
namespace json = text::json;

// Far above any real collection (50 000 games take a few MiB); a link to a
// device or an endless file must not take the memory first.
constexpr std::uint64_t MAX_LIBRARY_FILE_BYTES = 256ull << 20;

// Both fields may be absent, so an empty object is a valid record. Errors come back as text and
// travel unchanged through read_game and read_library to Library::load.
tl::expected<disc_set::MultiDiscInfo, std::string> read_multi_disc(const json::Value& value) {
  if (value.type != json::Type::Object) return json::wrong_type(value, "struct MultiDiscInfo");
  json::ObjectReader reader(value, {"total", "present"});
  if (auto ok = reader.collect(); !ok) return tl::unexpected(ok.error());
  disc_set::MultiDiscInfo info;
  if (const json::Value* total = reader.optional("total")) {
    auto number = json::read_unsigned<std::uint32_t>(*total);
    if (!number) return tl::unexpected(number.error());
    info.total = *number;
  }
  if (const json::Value* present = reader.find("present")) {
    if (present->type != json::Type::Array) return json::wrong_type(*present, "a sequence");
    for (const json::Value& item : present->items) {
      auto number = json::read_unsigned<std::uint32_t>(item);
      if (!number) return tl::unexpected(number.error());
      info.present.push_back(*number);
    }
  }
  // Runs last, once the total and all disc numbers are in.
  info.normalise();
  return info;
}

// A game as stored: its path is still the stored text.
tl::expected<std::pair<RomEntry, std::string>, std::string> read_game(const json::Value& value) {
  // One malformed game fails the whole load. Skipping it instead would lose it for good, since the
  // next save writes only the games held in memory.
  if (value.type != json::Type::Object) return json::wrong_type(value, "struct RomEntry");
  json::ObjectReader reader(
      value, {"id", "title", "path", "system", "last_played", "multi_disc", "content_hash"});
  if (auto ok = reader.collect(); !ok) return tl::unexpected(ok.error());
  RomEntry entry;
  std::string stored_path;
  // These three are required and must be strings. The path goes to `stored_path` rather than into
  // the entry, because resolving it needs the data directory, which is known only in
  // Library::load.
  for (std::string_view key : {"id", "title", "path"}) {
    auto field = reader.require(key);
    if (!field) return tl::unexpected(field.error());
    auto text = json::read_string(**field);
    if (!text) return tl::unexpected(text.error());
    if (key == "id") entry.id = std::move(*text);
    if (key == "title") entry.title = std::move(*text);
    if (key == "path") stored_path = std::move(*text);
  }
  auto system = reader.require("system");
  if (!system) return tl::unexpected(system.error());
  auto system_name = json::read_string(**system);
  if (!system_name) return tl::unexpected(system_name.error());
  // The file holds the system's variant name, the text save() gets from variant_name. An unknown
  // name is an error that carries its position in the file, not a fallback to some default system.
  auto parsed = system_from_variant_name(*system_name);
  if (!parsed)
    return tl::unexpected(
        json::located(unknown_system_variant_message(*system_name), (*system)->at));
  entry.system = *parsed;
  // From here on the fields are optional: an absent one leaves the entry's value unset, matching
  // save(), which writes no key for an unset value.
  if (const json::Value* last = reader.optional("last_played")) {
    auto number = json::read_unsigned<std::uint64_t>(*last);
    if (!number) return tl::unexpected(number.error());
    entry.last_played = *number;
  }
  if (const json::Value* multi = reader.optional("multi_disc")) {
    auto info = read_multi_disc(*multi);
    if (!info) return tl::unexpected(info.error());
    entry.multi_disc = std::move(*info);
  }
  if (const json::Value* hash = reader.optional("content_hash")) {
    auto text = json::read_string(*hash);
    if (!text) return tl::unexpected(text.error());
    entry.content_hash = std::move(*text);
  }
  return std::pair<RomEntry, std::string>(std::move(entry), std::move(stored_path));
}

// The file's content after its types were checked but before paths are resolved. It owns its
// strings, so it outlives the parsed document.
struct StoredLibrary {
  std::vector<std::pair<RomEntry, std::string>> roms;
  std::vector<std::string> bios_files;
  std::vector<std::string> favorites;
};

// Works on the bytes alone and never touches the disk; checking ids and resolving paths is left to
// Library::load.
tl::expected<StoredLibrary, std::string> read_library(std::string_view bytes) {
  auto document = json::parse(bytes);
  if (!document) return tl::unexpected(document.error());
  if (document->type != json::Type::Object) return json::wrong_type(*document, "struct Library");
  json::ObjectReader reader(*document, {"roms", "bios_files", "favorites"});
  if (auto ok = reader.collect(); !ok) return tl::unexpected(ok.error());
  // Both required keys are looked up before any game is read, so a missing "bios_files" is
  // reported ahead of a bad game entry.
  auto roms = reader.require("roms");
  if (!roms) return tl::unexpected(roms.error());
  auto bios = reader.require("bios_files");
  if (!bios) return tl::unexpected(bios.error());

  StoredLibrary stored;
  if ((*roms)->type != json::Type::Array) return json::wrong_type(**roms, "a sequence");
  stored.roms.reserve((*roms)->items.size());
  for (const json::Value& item : (*roms)->items) {
    auto game = read_game(item);
    if (!game) return tl::unexpected(game.error());
    stored.roms.push_back(std::move(*game));
  }
  auto bios_files = json::read_strings(**bios);
  if (!bios_files) return tl::unexpected(bios_files.error());
  stored.bios_files = std::move(*bios_files);
  // Unlike the other two lists this one may be missing; the collection then simply has no
  // favourites.
  if (const json::Value* favorites = reader.find("favorites")) {
    auto ids = json::read_strings(*favorites);
    if (!ids) return tl::unexpected(ids.error());
    stored.favorites = std::move(*ids);
  }
  return stored;
}

// Shared by the two places in save() that meet a path, one for games and one for BIOS files.
const io::Error INVALID_PATH_TEXT(io::ErrorKind::Other, "path contains invalid UTF-8 characters");

}  // namespace

// Goes from cheap to final: look for the file, read it within the limit, parse it, check the ids,
// and only then build the collection. An error at any step returns before a Library exists, so the
// caller never gets a partly filled one.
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
  // The size limit is applied by the read itself, since the size stat reports for a device says
  // nothing about how much it will deliver.
  auto bytes = io::read_file_within(file, MAX_LIBRARY_FILE_BYTES);
  if (!bytes) return tl::unexpected(bytes.error());
  auto stored = read_library(*bytes);
  if (!stored) return io::fail(io::ErrorKind::Other, stored.error());
  // The id names the game's save and state folders: two games with one id
  // would write over each other's saves.
  std::unordered_set<std::string_view> ids;
  // The set holds views into `stored->roms`, not copies. They are good only until the loop further
  // down moves the games out, so all id checks must be finished before it.
  ids.reserve(stored->roms.size());
  for (const auto& [game, path] : stored->roms) {
    if (!is_valid_game_id(game.id)) return io::fail(io::ErrorKind::InvalidData, "invalid game ID");
    // With the ids "a1", "b2", "a1", the third insert finds the first one and the load fails.
    if (!ids.insert(game.id).second)
      return io::fail(io::ErrorKind::InvalidData, "duplicate game ID");
  }

  Library library;
  library.roms.reserve(stored->roms.size());
  // Games are appended in file order, which is the import order that save() wrote; the display
  // order uses it as its last tie-breaker.
  for (auto& [game, path] : stored->roms) {
    game.path = paths::resolve_portable_path(data_dir, path);
    library.roms.push_back(std::move(game));
  }
  for (const std::string& path : stored->bios_files)
    library.bios_files.push_back(paths::resolve_portable_path(data_dir, path));
  library.favorites = std::move(stored->favorites);
  // Comes after the stored BIOS paths were added, so the scan works on a collection that already
  // knows them.
  bios::scan_installed_into(library);
  return library;
}

// Builds the whole text in memory and touches the disk only in the last statement. A path that
// cannot be stored returns before that, leaving the previous file as it was. The keys must stay in
// step with the lists read_library, read_game and read_multi_disc pass to their readers.
io::Status Library::save(const fs::path& data_dir) const {
  const paths::PortableForm portable(data_dir);
  // The counterpart of resolve_portable_path in load(). JSON text has to be UTF-8, while a file
  // name may be any bytes, so such a path gives none instead of a damaged name.
  auto stored_path = [&](const fs::path& path) -> std::optional<std::string> {
    std::string text = portable(path);
    if (!text::is_valid_utf8(text)) return std::nullopt;
    return text;
  };

  json::LayoutWriter w;
  // About what a game takes in the file, so that the buffer is not regrown.
  w.reserve(256 + roms.size() * 384);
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
    // A record with neither total nor discs is still written, as an empty object, so it reads back
    // as set rather than as absent.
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
  // Written even when the list is empty, because read_library requires the key.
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
  // The only write, made once the text is complete; its status is the result of the save.
  return atomic_file::write(data_dir / LIBRARY_FILE, w.take());
}

}  // namespace rom_manager
