// input_maps.json: reading, writing, and the store of the maps the user edited.

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <limits>
#include <set>

#include "atomic_file/atomic_file.h"
#include "input/mapping.h"
#include "io/file.h"
#include "logging/logging.h"
#include "text/json.h"
#include "text/json_writer.h"

namespace input::mapping {

CARTVALE_LOG_TARGET("cartvale::input::mapping")

namespace {

using rom_manager::System;

// ---------------------------------------------------------------------------
// Reading input_maps.json

namespace json = text::json;

// How the errors name a value: the file's messages keep one wording for
// integers and fractions, maps and sequences.
std::string described(const json::Value& value) {
  switch (value.type) {
    case json::Type::Null:
      return "null";
    case json::Type::Boolean:
      return fmt::format("boolean `{}`", value.boolean);
    case json::Type::Number:
      // The spelling decides, not the value: `1.0` and `1e3` are floating point even though both
      // are whole numbers.
      if (value.text.find_first_of(".eE") != std::string::npos)
        return fmt::format("floating point `{}`", value.text);
      return fmt::format("integer `{}`", value.text);
    case json::Type::String:
      return fmt::format("string \"{}\"", value.text);
    case json::Type::Array:
      return "sequence";
    case json::Type::Object:
      return "map";
  }
  return "";
}

tl::unexpected<std::string> wrong_type(const json::Value& value, std::string_view expected) {
  return tl::unexpected(json::located(
      fmt::format("invalid type: {}, expected {}", described(value), expected), value.at));
}

// Accepts whole numbers from 0 to 4294967295. A fraction or exponent is an invalid type, while an
// integer out of range is an invalid value, so 4294967296 gets the second message.
tl::expected<uint32_t, std::string> read_u32(const json::Value& value) {
  if (value.type != json::Type::Number || value.text.find_first_of(".eE") != std::string::npos)
    return wrong_type(value, "u32");
  const std::optional<std::uint64_t> number = json::as_unsigned(value);
  if (!number || *number > std::numeric_limits<uint32_t>::max())
    return tl::unexpected(json::located(
        fmt::format("invalid value: integer `{}`, expected u32", value.text), value.at));
  return static_cast<uint32_t>(*number);
}

// Calls `each(key, value)` for the members of an object, or gives the error
// for a key that is repeated: any key of a struct ("field") or of a map
// ("key"), known or not.
template <typename Each>
tl::expected<void, std::string> members(const json::Value& object, bool is_struct, Each each) {
  // The set holds views of the keys inside `object`, which stays unchanged during the loop, so
  // nothing is copied.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < object.members.size(); ++i) {
    const json::Member& member = object.members[i];
    // The check runs before the callback, so a repeated key is reported instead of overwriting or
    // merging with the first one. Its position comes from key_positions, which runs parallel to
    // the members.
    if (!seen.insert(member.key).second)
      return tl::unexpected(
          json::located(fmt::format("duplicate {} `{}`", is_struct ? "field" : "key", member.key),
                        object.key_positions[i]));
    // The first error ends the walk; members already handled stay in the caller's output, which
    // parse_input_maps then discards.
    if (auto ok = each(member.key, member.value); !ok) return ok;
  }
  return {};
}

tl::expected<void, std::string> read_bindings(const json::Value& value,
                                              std::map<std::string, uint32_t>& bindings) {
  if (value.type != json::Type::Object) return wrong_type(value, "a map");
  return members(value, false, [&](const std::string& name, const json::Value& id) {
    auto number = read_u32(id);
    if (!number) return tl::expected<void, std::string>(tl::unexpect, number.error());
    // Ids of 16 and above are accepted here, so that a later save writes them back.
    bindings[name] = *number;
    return tl::expected<void, std::string>();
  });
}

// A part that is absent leaves its map empty, which effective_map later treats as a wish for the
// built-in bindings.
tl::expected<void, std::string> read_map(const json::Value& value, SystemInputMap& map) {
  if (value.type != json::Type::Object) return wrong_type(value, "struct SystemInputMap");
  return members(value, true, [&](const std::string& key, const json::Value& member) {
    // Other keys are skipped with everything below them.
    if (key == "keyboard") return read_bindings(member, map.keyboard);
    if (key == "gamepad") return read_bindings(member, map.gamepad);
    return tl::expected<void, std::string>();
  });
}

// ---------------------------------------------------------------------------
// Writing input_maps.json

void write_bindings(text::json::LayoutWriter& out,
                    const std::map<std::string, uint32_t>& bindings) {
  out.begin_object();
  // The map iterates in name order, so the same bindings always give the same text.
  for (const auto& [name, id] : bindings) {
    out.key(name);
    out.number(id);
  }
  out.end_object();
}

}  // namespace

std::string map_key(System system, int player) {
  std::string name(rom_manager::variant_name(system));
  // Player 1 has no suffix, so its maps are stored under the bare system name.
  if (player <= 1) return name;
  return fmt::format("{}:P{}", name, player);
}

tl::expected<InputMapsFile, std::string> parse_input_maps(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return tl::unexpected(document.error());
  if (document->type != json::Type::Object) return wrong_type(*document, "struct InputMapsFile");
  // A file without "version" keeps the default 1, and one without "systems" gives no maps; neither
  // is an error.
  InputMapsFile file;
  auto read = members(*document, true, [&](const std::string& key, const json::Value& value) {
    using Result = tl::expected<void, std::string>;
    if (key == "version") {
      auto version = read_u32(value);
      if (!version) return Result(tl::unexpect, version.error());
      // The number is only passed on in the result and does not change how the rest is read.
      file.version = *version;
    } else if (key == "systems") {
      if (value.type != json::Type::Object) return Result(wrong_type(value, "a map"));
      return members(value, false, [&](const std::string& name, const json::Value& map) {
        // Indexing creates the entry, and read_map fills it in place. A system given as an empty
        // object thus gets an entry with both parts empty.
        return read_map(map, file.systems[name]);
      });
    }
    return Result();
  });
  if (!read) return tl::unexpected(read.error());
  return file;
}

std::string serialize_input_maps(const InputMapsFile& file) {
  json::LayoutWriter out;
  out.begin_object();
  out.key("version");
  out.number(file.version);
  out.key("systems");
  out.begin_object();
  for (const auto& [key, map] : file.systems) {
    out.key(key);
    out.begin_object();
    out.key("keyboard");
    write_bindings(out, map.keyboard);
    out.key("gamepad");
    write_bindings(out, map.gamepad);
    out.end_object();
  }
  out.end_object();
  out.end_object();
  return out.take();
}

// ---------------------------------------------------------------------------

namespace {

// Far above any real file: four players of every system take a few KiB.
constexpr std::uint64_t MAX_INPUT_MAPS_FILE_BYTES = 16ull << 20;

void damaged(const fs::path& path, std::string_view reason) {
  log()->warn("{} is damaged: {}", path.string(), reason);
  // A failed move is only logged, so loading goes on with an empty store either way.
  if (auto moved = atomic_file::set_aside(path, "damaged"); !moved)
    log()->warn("could not set it aside: {}", moved.error().text());
}

}  // namespace

InputMapStore::InputMapStore(const fs::path& data_dir) : path_(data_dir / "input_maps.json") {}

// No failure reaches the caller: each one ends in an empty store, and they differ only in what is
// logged and what happens to the file.
InputMapStore InputMapStore::load(const fs::path& data_dir) {
  InputMapStore store(data_dir);
  auto bytes = io::read_file_within(store.path_, MAX_INPUT_MAPS_FILE_BYTES);
  // A file past the limit was readable: it is damaged, not unreadable.
  if (!bytes && bytes.error().message == io::FILE_TOO_LARGE) {
    damaged(store.path_, bytes.error().message);
    return store;
  }
  if (!bytes) {
    // An absent file is the normal state before the first save, so it passes without a warning.
    if (bytes.error().kind != io::ErrorKind::NotFound) {
      // Replacing it on the next save would lose every map it holds.
      log()->warn("{} could not be read: {}; it is set aside as unused before controls are saved",
                  store.path_.string(), bytes.error().text());
      store.keep_unreadable_ = true;
    }
    return store;
  }
  auto file = parse_input_maps(*bytes);
  if (!file) {
    damaged(store.path_, file.error());
    return store;
  }
  // Taken over only after the whole text has parsed, so a damaged file never contributes some of
  // its maps.
  store.systems_ = std::move(file->systems);
  return store;
}

SystemInputMap InputMapStore::effective_map(const std::string& key) const {
  SystemInputMap map = default_system_map();
  auto it = systems_.find(key);
  // Looked up by exact key: a player 2 without an entry gets the built-in map, not player 1's.
  if (it == systems_.end()) return map;
  // A stored part left empty falls back to the defaults.
  if (!it->second.keyboard.empty()) map.keyboard = it->second.keyboard;
  // A stored part replaces the built-in one as a whole, without merging. If the stored gamepad
  // part holds only "South", no other pad button is bound.
  if (!it->second.gamepad.empty()) map.gamepad = it->second.gamepad;
  return map;
}

std::array<SystemInputMap, 4> InputMapStore::port_maps(System system) const {
  std::array<SystemInputMap, 4> maps;
  for (int player = 1; player <= 4; ++player)
    maps[player - 1] = effective_map(map_key(system, player));
  return maps;
}

io::Status InputMapStore::save(System system, const std::array<SystemInputMap, 4>& edited,
                               const std::array<SystemInputMap, 4>& opened) {
  InputMapsFile file;
  // All changes go into a copy, so an early return below leaves the store as it was.
  file.systems = systems_;
  for (int player = 1; player <= 4; ++player) {
    // Compared with the map at opening, not with the built-in one, so a player who changed nothing
    // gets no new entry and goes on following the defaults.
    if (edited[player - 1] != opened[player - 1])
      file.systems[map_key(system, player)] = edited[player - 1];
  }
  // Has to happen before the write, which replaces the file at the same path and with it the maps
  // that could not be loaded.
  if (keep_unreadable_) {
    auto moved = atomic_file::set_aside(path_, "unused");
    // NotFound means the file has gone since loading, so there is nothing left to preserve. Any
    // other failure stops the save with the flag still set, and the next save tries again.
    if (!moved && moved.error().kind != io::ErrorKind::NotFound) return io::fail(moved.error());
    if (moved) log()->warn("{} was set aside as {}", path_.string(), moved->string());
    // Cleared even if the write below fails, since the old file is already out of the way by then.
    keep_unreadable_ = false;
  }
  if (auto written = atomic_file::write(path_, serialize_input_maps(file)); !written)
    return written;
  // Memory follows the disk: the store changes only once the file has been written.
  systems_ = std::move(file.systems);
  return {};
}

}  // namespace input::mapping
