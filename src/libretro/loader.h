#pragma once

// Which library file a core id names in the cores folder, whether a core is
// installed, and which installed core plays a game. Answered from the file
// system alone: nothing here opens a library, and nothing fails (an unreadable
// folder or file counts as absent).

#include <array>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "rom_manager/mod.h"

namespace libretro::loader {

// What the host knows of an opened core library.
struct CoreInfo {
  // The library file that was opened.
  std::filesystem::path path;
  std::string library_name;
  // The core's version, recorded and compared by resume points.
  std::string library_version;
};

// The three file names a core id may have in `cores_dir`, in the order they
// are tried: "<id>.so", "<id>_libretro.so", "lib<id>.so".
std::array<std::filesystem::path, 3> core_candidates(const std::filesystem::path& cores_dir,
                                                     std::string_view core_id);

// The first candidate that is a regular file (symbolic links followed), or
// none. Directories, FIFOs and other entries named like a core are passed
// over: opening one would fail or block.
std::optional<std::filesystem::path> installed_core_path(const std::filesystem::path& cores_dir,
                                                         std::string_view core_id);

// True when some candidate of `core_id` is a regular file.
bool core_is_installed(std::string_view core_id, const std::filesystem::path& cores_dir);

// The installed core id (from the system table) that plays `entry`: the
// system's preferred core, else its first installed alternative. A Neo Geo
// game gets "geolith_libretro" for a ".neo" file and "fbneo_libretro"
// otherwise, and no other core.
std::optional<std::string_view> core_for_entry(const rom_manager::RomEntry& entry,
                                               const std::filesystem::path& cores_dir);

// The firmware-free core for a single-disc Saturn game (.cue, .chd, .mds)
// without a Saturn BIOS, or a Neo Geo ".neo" image without a Neo Geo BIOS
// archive; none otherwise. Whether that core is installed is not tested.
std::optional<std::string_view> hle_candidate(const rom_manager::RomEntry& entry,
                                              const std::filesystem::path& bios_dir);

}  // namespace libretro::loader
