/*
 * Turns the settings into JSON text and back, refusing the whole file when a known key is repeated
 * or a value has the wrong type. load hands the text to parse_settings, which accepts an object or
 * a bare array; both forms pass each value to read_key, where its position in KEYS selects the
 * field. to_text uses the same positions, so KEYS, the switch in read_key and the indices in
 * to_text must change together. change chains load, the caller's edit, the zoom clamp and save.
 */
#include "settings/settings.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "atomic_file/atomic_file.h"
#include "io/file.h"
#include "text/json.h"

namespace settings {
namespace {

namespace json = text::json;

// The keys in the order of the struct and of the file; also the order of the
// values in the array form the reader accepts.
constexpr std::array<std::string_view, 7> KEYS = {
    "legal_acknowledged", "cover_art_opt_in", "automatic_updates",   "collection_zoom",
    "favorites_only",     "system_filter",    "menu_entry_declined",
};

tl::unexpected<std::string> wrong_type(const json::Value& value, std::string_view expected) {
  return tl::unexpected(json::wrong_type_message(value, expected));
}

tl::expected<bool, std::string> read_bool(const json::Value& value) {
  if (value.type != json::Type::Boolean) return wrong_type(value, "a boolean");
  return value.boolean;
}

tl::expected<float, std::string> read_zoom(const json::Value& value) {
  if (value.type != json::Type::Number) return wrong_type(value, "f32");
  // A number that as_double cannot deliver becomes the default zoom and is not an error, unlike a
  // value of another type.
  const double number = json::as_double(value).value_or(DEFAULT_COLLECTION_ZOOM);
  // Clamped as a double first: a huge number does not fit a float.
  return static_cast<float>(std::clamp<double>(number, MIN_COLLECTION_ZOOM, MAX_COLLECTION_ZOOM));
}

tl::expected<std::optional<rom_manager::System>, std::string> read_system(
    const json::Value& value) {
  // An explicit null means no filter, the same as a missing key. The returned nullopt is a
  // successful result holding an empty optional, not a failure.
  if (value.type == json::Type::Null) return std::nullopt;
  if (value.type != json::Type::String) return wrong_type(value, "a system name");
  auto system = rom_manager::system_from_variant_name(value.text);
  if (!system)
    return tl::unexpected(
        json::located(rom_manager::unknown_system_variant_message(value.text), value.at));
  return system;
}

// Sets the field of key number `index` from its value.
tl::expected<void, std::string> read_key(std::size_t index, const json::Value& value,
                                         AppSettings& out) {
  // The field is assigned only after the value has proved to be a boolean, so an error leaves it
  // as it was.
  auto set_bool = [&](bool& field) -> tl::expected<void, std::string> {
    auto b = read_bool(value);
    if (!b) return tl::unexpected(b.error());
    field = *b;
    return {};
  };
  // The case numbers are positions in KEYS.
  switch (index) {
    case 0:
      return set_bool(out.legal_acknowledged);
    case 1:
      return set_bool(out.cover_art_opt_in);
    case 2:
      return set_bool(out.automatic_updates);
    case 3: {
      auto zoom = read_zoom(value);
      if (!zoom) return tl::unexpected(zoom.error());
      out.collection_zoom = *zoom;
      return {};
    }
    case 4:
      return set_bool(out.favorites_only);
    case 5: {
      auto system = read_system(value);
      if (!system) return tl::unexpected(system.error());
      out.system_filter = *system;
      return {};
    }
    // Stands for position 6, the last key. Both callers keep index below KEYS.size(), so nothing
    // else arrives here.
    default:
      return set_bool(out.menu_entry_declined);
  }
}

tl::expected<AppSettings, std::string> read_object(const json::Value& object) {
  // Starts from the defaults, so a key missing from the file keeps its default and "{}" is a valid
  // file.
  AppSettings out;
  std::array<bool, KEYS.size()> seen{};
  for (std::size_t i = 0; i < object.members.size(); ++i) {
    const auto& [key, value] = object.members[i];
    const auto found = std::find(KEYS.begin(), KEYS.end(), key);
    if (found == KEYS.end()) continue;  // unknown keys are dropped at the next save
    const auto index = static_cast<std::size_t>(found - KEYS.begin());
    // Only known keys are tracked, so a repeated unknown key gets past this check. The error
    // points at the second occurrence, through key_positions, which is indexed like members.
    if (seen[index])
      return tl::unexpected(
          json::located(fmt::format("duplicate field `{}`", key), object.key_positions[i]));
    seen[index] = true;
    if (auto ok = read_key(index, value, out); !ok) return tl::unexpected(ok.error());
  }
  return out;
}

tl::expected<AppSettings, std::string> read_array(const json::Value& array) {
  // The bound protects read_key, whose default case would take an eighth item for
  // menu_entry_declined.
  if (array.items.size() > KEYS.size())
    return tl::unexpected(
        json::located(fmt::format("invalid length {}, expected at most {} elements",
                                  array.items.size(), KEYS.size()),
                      array.at));
  AppSettings out;
  // A shorter array leaves the remaining fields at their defaults: [true, false] sets only the
  // first two.
  for (std::size_t i = 0; i < array.items.size(); ++i)
    if (auto ok = read_key(i, array.items[i], out); !ok) return tl::unexpected(ok.error());
  return out;
}

tl::expected<AppSettings, std::string> parse_settings(std::string_view text) {
  auto document = json::parse(text);
  if (!document) return tl::unexpected(document.error());
  if (document->type == json::Type::Object) return read_object(*document);
  if (document->type == json::Type::Array) return read_array(*document);
  return wrong_type(*document, "struct AppSettings");
}

// JSON allows no comma after the final member, so exactly one call, the final one, must pass last
// as true.
void append_line(std::string& out, std::string_view key, std::string_view value, bool last) {
  out += "  ";
  json::append_string(out, key);
  out += ": ";
  out += value;
  out += last ? "\n" : ",\n";
}

std::string_view bool_text(bool value) { return value ? "true" : "false"; }

}  // namespace

float clamp_zoom(float zoom) {
  // Must be tested before the clamp: NaN compares false with both limits and would come through
  // unchanged, and JSON has no way to write it.
  if (std::isnan(zoom)) return DEFAULT_COLLECTION_ZOOM;
  return std::clamp(zoom, MIN_COLLECTION_ZOOM, MAX_COLLECTION_ZOOM);
}

std::string to_text(const AppSettings& s) {
  std::string zoom;
  json::append_float32(zoom, clamp_zoom(s.collection_zoom));
  std::string system;
  if (s.system_filter) json::append_string(system, rom_manager::variant_name(*s.system_filter));

  std::string out = "{\n";
  append_line(out, KEYS[0], bool_text(s.legal_acknowledged), false);
  append_line(out, KEYS[1], bool_text(s.cover_art_opt_in), false);
  append_line(out, KEYS[2], bool_text(s.automatic_updates), false);
  append_line(out, KEYS[3], zoom, false);
  append_line(out, KEYS[4], bool_text(s.favorites_only), false);
  // The only line that can be missing. It is not the last one, so the commas stay right either
  // way.
  if (s.system_filter) append_line(out, KEYS[5], system, false);
  append_line(out, KEYS[6], bool_text(s.menu_entry_declined), true);
  out += "}";
  return out;
}

io::Result<AppSettings> SettingsStore::load(const std::filesystem::path& path) {
  // One byte more than allowed is requested, so that the size test below can tell a file of
  // exactly 1048576 bytes, which is accepted, from a longer one.
  auto text = io::read_file(path, MAX_SETTINGS_FILE_BYTES + 1);
  if (!text) {
    // Only a missing file means defaults. If other errors did too, change would go on to overwrite
    // a file it merely failed to read.
    if (text.error().kind == io::ErrorKind::NotFound) return AppSettings{};
    return io::fail(std::move(text.error()));
  }
  if (text->size() > MAX_SETTINGS_FILE_BYTES)
    return io::fail(io::ErrorKind::InvalidData,
                    fmt::format("file is larger than {} bytes", MAX_SETTINGS_FILE_BYTES));
  auto parsed = parse_settings(*text);
  if (!parsed) return io::fail(io::ErrorKind::InvalidData, std::move(parsed.error()));
  return *parsed;
}

io::Status SettingsStore::save(const std::filesystem::path& path, const AppSettings& settings) {
  return atomic_file::write(path, to_text(settings));
}

io::Result<AppSettings> SettingsStore::change(const std::filesystem::path& path,
                                              const std::function<void(AppSettings&)>& set) {
  auto current = load(path);
  if (!current) return current;
  set(*current);
  // to_text clamps only the number it writes, so the struct is clamped here as well. If set leaves
  // 2.0, both the file and the returned settings hold 1.35.
  current->collection_zoom = clamp_zoom(current->collection_zoom);
  if (auto saved = save(path, *current); !saved) return io::fail(std::move(saved.error()));
  return current;
}

}  // namespace settings
