#pragma once

// Multi-disc sets: disc-number tags in file names, the grouping key of a set,
// whether a .bin or .mdf is only a neighbouring sheet's track, and the
// playlist of a set. `MultiDiscInfo` itself is declared in rom_manager/mod.h.
// Nothing here keeps state; only `write_playlist` writes a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "io/error.h"
#include "rom_manager/mod.h"

namespace rom_manager::disc_set {

namespace fs = std::filesystem;

// A disc number (at least 1) and, when the name says "of N", the set's size.
struct DiscTag {
  std::uint32_t disc = 1;
  std::optional<std::uint32_t> total;

  bool operator==(const DiscTag&) const = default;
};

// The disc tag of a file name or title: the last parenthesised group that
// parses as one, e.g. "Game (USA) (Disc 2 of 3)" gives disc 2 of 3.
std::optional<DiscTag> parse_disc_tag(std::string_view name);

// The inside of one parenthesised group: "Disc 2", "disk_3 of 4", "CD-2".
std::optional<DiscTag> parse_paren_disc(std::string_view group_text);

// The key discs of one set share: words single-spaced, ASCII lower case.
std::string normalize_base_title(std::string_view title);

// Whether `mdf_path` is an image of the MDS sheet `mds_path`: same stem in
// any ASCII case, or the sheet's stem followed by " (track ".
bool mdf_belongs_to(const fs::path& mds_path, const fs::path& mdf_path);

// Whether an .mdf is the image of a sheet beside it, so that it is not
// imported on its own. Unreadable folders and entries do not match.
bool is_mds_sidecar_mdf(const fs::path& mdf_path);

// Whether a .bin is a track of a CUE sheet beside it (same name, a
// "{sheet} (Track " name, or named by a sheet's FILE line). Unreadable
// folders, entries and sheets do not match.
bool is_cue_sidecar_bin(const fs::path& bin_path);

// The file name of a set's playlist inside its folder.
inline constexpr std::string_view PLAYLIST_FILE_NAME = "playlist.m3u";

// One disc of a set: its number and the path of its game file, either
// relative to the set folder or inside it.
using PlaylistDisc = std::pair<std::uint32_t, fs::path>;

// Writes `set_folder`/playlist.m3u atomically: one line per disc, ordered by
// disc number (equal numbers keep their order), each the disc's path relative
// to the set folder with '/' between parts and a final line feed. A path that
// is not UTF-8, holds a line break, or does not lie inside the set folder by
// plain names fails the whole write with InvalidData "invalid disc path" and
// writes nothing. Returns the playlist's path.
io::Result<fs::path> write_playlist(const fs::path& set_folder,
                                    std::span<const PlaylistDisc> discs);

}  // namespace rom_manager::disc_set
