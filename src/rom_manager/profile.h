#pragma once

// The per-system table: every question about what belongs to a system
// (extensions, cores, database names, BIOS files, labels, colour) is answered
// here and nowhere else. The table is a compile-time constant, read from any
// thread without locking.

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/mod.h"

namespace rom_manager::profile {

// A list of compile-time capacity N, so that the table's records can hold
// lists of different lengths and stay one literal. Overfilling a list is a
// compile error.
template <typename T, std::size_t N>
class FixedList {
 public:
  constexpr FixedList() = default;
  constexpr FixedList(std::initializer_list<T> items) {
    if (items.size() > N) throw std::length_error("FixedList capacity exceeded");
    for (const T& item : items) items_[size_++] = item;
  }

  constexpr const T* begin() const { return items_.data(); }
  constexpr const T* end() const { return items_.data() + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const T& operator[](std::size_t i) const { return items_[i]; }
  constexpr const T& front() const { return items_[0]; }

 private:
  std::array<T, N> items_{};
  std::size_t size_ = 0;
};

// One BIOS file a system can use.
struct BiosEntry {
  // Canonical lower-case file name.
  std::string_view file_name;
  std::string_view description;
  // True on the one entry per system that warnings and messages name.
  bool flag = false;
};

// Further BIOS names of a system: starting with `prefix`, ending with `suffix`.
struct BiosPattern {
  std::string_view prefix;
  std::string_view suffix;
};

// A database name that replaces `libretro_name` for files of one extension.
struct ExtName {
  std::string_view extension;
  std::string_view libretro_name;
};

struct Rgb {
  std::uint8_t r = 0;
  std::uint8_t g = 0;
  std::uint8_t b = 0;
  constexpr bool operator==(const Rgb&) const = default;
};

// The record of one known system.
struct SystemProfile {
  std::optional<BiosPattern> bios_pattern;
  std::string_view label;
  std::string_view short_label;
  // Preferred libretro core id (the core library's file stem).
  std::string_view core;
  // Alternative core ids in order of preference.
  FixedList<std::string_view, 4> alt_cores;
  // The system's name in the libretro database and thumbnail sets.
  std::string_view libretro_name;
  // Lower-case extensions without the dot, in order.
  FixedList<std::string_view, 8> extensions;
  FixedList<BiosEntry, 4> bios;
  FixedList<ExtName, 4> ext_names;
  Rgb color;
  System system = System::Unknown;
};

extern const std::array<SystemProfile, KNOWN_SYSTEM_COUNT> PROFILES;

// The record of `system`, or nullptr for `Unknown`. A direct index by value.
const SystemProfile* profile(System system);

// The first record in table order whose extensions contain `extension`
// (without the dot; compared after ASCII lower-casing), or nullptr.
const SystemProfile* profile_for_extension(std::string_view extension);

// The database name for a file of this system with `extension` (without the
// dot, any ASCII case): the matching `ext_names` entry, else `libretro_name`.
std::string_view libretro_name_for_extension(const SystemProfile& profile,
                                             std::string_view extension);

// The extension of a file name as this program understands it: the text
// after the last '.', unless that dot is the name's first character. None
// when there is no such dot.
std::optional<std::string_view> file_extension(std::string_view file_name);

// The canonical file name of a BIOS file called `name` (any ASCII case): the
// Neo Geo archives "neogeo.zip" and "aes.zip", else the first BIOS entry of
// the table (systems in order, entries in order) with that name. None for any
// other name.
std::optional<std::string_view> canonical_bios_filename(std::string_view name);

// The BIOS entries of the system's record in table order; none for `Unknown`.
std::span<const BiosEntry> bios_entries(System system);

// The file picker's extension filter: every table extension, then "zip",
// "7z", "rar" and "bin", byte-sorted without duplicates. Built once.
const std::vector<std::string>& import_dialog_extensions();

}  // namespace rom_manager::profile
