// input_maps.json: reading, writing, and the store of the maps the user edited.

#include <fcntl.h>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <iterator>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "atomic_file/atomic_file.h"
#include "input/mapping.h"
#include "io/file.h"
#include "logging/logging.h"

namespace input::mapping {

CARTVALE_LOG_TARGET("cartvale::input::mapping")

namespace {

using rom_manager::System;

// ---------------------------------------------------------------------------
// Reading input_maps.json

// Walks the text for nlohmann's lexer and counts the characters it has taken,
// so that errors found by the handler can name their line and column.
class CountingIterator {
 public:
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  CountingIterator() = default;
  CountingIterator(const char* at, const char* base, std::size_t* consumed)
      : at_(at), base_(base), consumed_(consumed) {}

  reference operator*() const { return *at_; }
  CountingIterator& operator++() {
    ++at_;
    if (consumed_) *consumed_ = static_cast<std::size_t>(at_ - base_);
    return *this;
  }
  CountingIterator operator++(int) {
    CountingIterator old = *this;
    ++*this;
    return old;
  }
  bool operator==(const CountingIterator& other) const { return at_ == other.at_; }

 private:
  const char* at_ = nullptr;
  const char* base_ = nullptr;
  std::size_t* consumed_ = nullptr;
};

bool is_number_char(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

// What the next value must be.
enum class Expect { FileObject, SystemsObject, MapObject, BindingsObject, U32, Anything };

// Builds an InputMapsFile from nlohmann's SAX events. Unknown keys are skipped
// with everything below them; a key given twice in any object, a version or
// id that is not an unsigned 32-bit number, or a value of the wrong shape ends
// the parse with an error.
class FileReader {
 public:
  using json = nlohmann::json;

  FileReader(std::string_view text, const std::size_t* consumed)
      : text_(text), consumed_(consumed) {}

  InputMapsFile take() { return std::move(file_); }
  const std::string& error() const { return error_; }

  bool null() { return scalar("null"); }
  bool boolean(bool value) { return scalar(fmt::format("boolean `{}`", value)); }
  bool number_integer(json::number_integer_t value) {
    number_ended_ = true;
    if (expect() == Expect::U32)
      return fail(fmt::format("invalid value: integer `{}`, expected u32", value));
    return scalar(fmt::format("integer `{}`", value));
  }
  bool number_unsigned(json::number_unsigned_t value) {
    number_ended_ = true;
    if (expect() == Expect::U32) {
      if (value > std::numeric_limits<uint32_t>::max())
        return fail(fmt::format("invalid value: integer `{}`, expected u32", value));
      *target_ = static_cast<uint32_t>(value);
      return true;
    }
    return scalar(fmt::format("integer `{}`", value));
  }
  bool number_float(json::number_float_t, const std::string& text) {
    number_ended_ = true;
    return scalar(fmt::format("floating point `{}`", text));
  }
  bool string(std::string& value) { return scalar(fmt::format("string \"{}\"", value)); }
  bool binary(json::binary_t&) { return scalar("bytes"); }

  bool start_object(std::size_t) {
    switch (expect()) {
      case Expect::FileObject:
        return push(Level::Kind::File);
      case Expect::SystemsObject:
        return push(Level::Kind::Systems);
      case Expect::MapObject: {
        map_ = &file_.systems[levels_.back().key];
        return push(Level::Kind::Map);
      }
      case Expect::BindingsObject:
        return push(Level::Kind::Bindings);
      case Expect::U32:
        return fail("invalid type: map, expected u32");
      case Expect::Anything:
        return push(Level::Kind::Skip);
    }
    return false;
  }
  bool end_object() { return pop(); }
  bool start_array(std::size_t) {
    Expect e = expect();
    if (e == Expect::Anything) return push(Level::Kind::Skip);
    return fail(fmt::format("invalid type: sequence, expected {}", expected_text(e)));
  }
  bool end_array() { return pop(); }

  bool key(std::string& name) {
    Level& level = levels_.back();
    // What is skipped is not read, duplicates included.
    if (level.kind != Level::Kind::Skip && !level.keys.insert(name).second) {
      bool is_struct = level.kind == Level::Kind::File || level.kind == Level::Kind::Map;
      return fail(fmt::format("duplicate {} `{}`", is_struct ? "field" : "key", name));
    }
    level.key = name;
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // nlohmann's text already names line and column; drop its "[json.exception...] " tag.
    std::string_view what = ex.what();
    if (auto end = what.find("] "); what.substr(0, 1) == "[" && end != std::string_view::npos)
      what.remove_prefix(end + 2);
    error_ = std::string(what);
    return false;
  }

 private:
  struct Level {
    enum class Kind { File, Systems, Map, Bindings, Skip };
    Kind kind;
    std::set<std::string> keys;
    std::string key;
  };

  Expect expect() {
    if (levels_.empty()) return started_ ? Expect::Anything : Expect::FileObject;
    const Level& level = levels_.back();
    switch (level.kind) {
      case Level::Kind::File:
        if (level.key == "version") {
          target_ = &file_.version;
          return Expect::U32;
        }
        if (level.key == "systems") return Expect::SystemsObject;
        return Expect::Anything;
      case Level::Kind::Systems:
        return Expect::MapObject;
      case Level::Kind::Map:
        if (level.key == "keyboard") {
          bindings_ = &map_->keyboard;
          return Expect::BindingsObject;
        }
        if (level.key == "gamepad") {
          bindings_ = &map_->gamepad;
          return Expect::BindingsObject;
        }
        return Expect::Anything;
      case Level::Kind::Bindings:
        target_ = &(*bindings_)[level.key];
        return Expect::U32;
      case Level::Kind::Skip:
        return Expect::Anything;
    }
    return Expect::Anything;
  }

  static std::string_view expected_text(Expect e) {
    switch (e) {
      case Expect::FileObject:
        return "struct InputMapsFile";
      case Expect::SystemsObject:
        return "a map";
      case Expect::MapObject:
        return "struct SystemInputMap";
      case Expect::BindingsObject:
        return "a map";
      case Expect::U32:
        return "u32";
      case Expect::Anything:
        return "any value";
    }
    return "";
  }

  bool scalar(const std::string& what) {
    Expect e = expect();
    if (e == Expect::Anything) return true;
    return fail(fmt::format("invalid type: {}, expected {}", what, expected_text(e)));
  }

  bool push(Level::Kind kind) {
    started_ = true;
    levels_.push_back({kind, {}, {}});
    return true;
  }
  bool pop() {
    if (!levels_.empty()) levels_.pop_back();
    return true;
  }

  bool fail(const std::string& message) {
    std::size_t at = std::min(*consumed_, text_.size());
    // The lexer reads one character past a number before reporting it.
    if (number_ended_ && at > 0 && !is_number_char(text_[at - 1])) --at;
    std::size_t line =
        1 + static_cast<std::size_t>(std::count(text_.begin(), text_.begin() + at, '\n'));
    std::size_t line_start = text_.rfind('\n', at == 0 ? 0 : at - 1);
    line_start = (line_start == std::string_view::npos || at == 0) ? 0 : line_start + 1;
    error_ = fmt::format("{} at line {} column {}", message, line, at - line_start);
    return false;
  }

  std::string_view text_;
  const std::size_t* consumed_;
  InputMapsFile file_;
  std::vector<Level> levels_;
  bool started_ = false;
  bool number_ended_ = false;
  uint32_t* target_ = nullptr;
  SystemInputMap* map_ = nullptr;
  std::map<std::string, uint32_t>* bindings_ = nullptr;
  std::string error_;
};

// ---------------------------------------------------------------------------
// Writing input_maps.json

std::string quoted(const std::string& text) {
  return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void write_bindings(std::string& out, const std::map<std::string, uint32_t>& bindings,
                    std::string_view indent) {
  if (bindings.empty()) {
    out += "{}";
    return;
  }
  out += "{\n";
  bool first = true;
  for (const auto& [name, id] : bindings) {
    if (!first) out += ",\n";
    first = false;
    fmt::format_to(std::back_inserter(out), "{}  {}: {}", indent, quoted(name), id);
  }
  fmt::format_to(std::back_inserter(out), "\n{}}}", indent);
}

}  // namespace

std::string map_key(System system, int player) {
  std::string name(rom_manager::variant_name(system));
  if (player <= 1) return name;
  return fmt::format("{}:P{}", name, player);
}

tl::expected<InputMapsFile, std::string> parse_input_maps(std::string_view text) {
  std::size_t consumed = 0;
  FileReader reader(text, &consumed);
  CountingIterator first(text.data(), text.data(), &consumed);
  CountingIterator last(text.data() + text.size(), text.data(), nullptr);
  bool ok = nlohmann::json::sax_parse(first, last, &reader, nlohmann::json::input_format_t::json,
                                      /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) return tl::unexpected(reader.error());
  return reader.take();
}

std::string serialize_input_maps(const InputMapsFile& file) {
  std::string out = fmt::format("{{\n  \"version\": {},\n  \"systems\": ", file.version);
  if (file.systems.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    bool first = true;
    for (const auto& [key, map] : file.systems) {
      if (!first) out += ",\n";
      first = false;
      fmt::format_to(std::back_inserter(out), "    {}: {{\n      \"keyboard\": ", quoted(key));
      write_bindings(out, map.keyboard, "      ");
      out += ",\n      \"gamepad\": ";
      write_bindings(out, map.gamepad, "      ");
      out += "\n    }";
    }
    out += "\n  }";
  }
  out += "\n}";
  return out;
}

// ---------------------------------------------------------------------------

namespace {

// Far above any real file: four players of every system take a few KiB.
constexpr std::uint64_t MAX_INPUT_MAPS_FILE_BYTES = 16ull << 20;

void damaged(const fs::path& path, std::string_view reason) {
  log()->warn("{} is damaged: {}", path.string(), reason);
  if (auto moved = atomic_file::set_aside(path, "damaged"); !moved)
    log()->warn("could not set it aside: {}", moved.error().text());
}

}  // namespace

InputMapStore::InputMapStore(const fs::path& data_dir) : path_(data_dir / "input_maps.json") {}

InputMapStore InputMapStore::load(const fs::path& data_dir) {
  InputMapStore store(data_dir);
  auto bytes = io::read_file_within(store.path_, MAX_INPUT_MAPS_FILE_BYTES);
  // A file past the limit was readable: it is damaged, not unreadable.
  if (!bytes && bytes.error().message == io::FILE_TOO_LARGE) {
    damaged(store.path_, bytes.error().message);
    return store;
  }
  if (!bytes) {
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
  store.systems_ = std::move(file->systems);
  return store;
}

SystemInputMap InputMapStore::effective_map(const std::string& key) const {
  SystemInputMap map = default_system_map();
  auto it = systems_.find(key);
  if (it == systems_.end()) return map;
  // A stored part left empty falls back to the defaults.
  if (!it->second.keyboard.empty()) map.keyboard = it->second.keyboard;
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
  file.systems = systems_;
  for (int player = 1; player <= 4; ++player) {
    if (edited[player - 1] != opened[player - 1])
      file.systems[map_key(system, player)] = edited[player - 1];
  }
  if (keep_unreadable_) {
    auto moved = atomic_file::set_aside(path_, "unused");
    if (!moved && moved.error().kind != io::ErrorKind::NotFound) return io::fail(moved.error());
    if (moved) log()->warn("{} was set aside as {}", path_.string(), moved->string());
    keep_unreadable_ = false;
  }
  if (auto written = atomic_file::write(path_, serialize_input_maps(file)); !written)
    return written;
  systems_ = std::move(file.systems);
  return {};
}

}  // namespace input::mapping
