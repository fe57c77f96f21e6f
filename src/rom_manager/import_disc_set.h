#pragma once

// Multi-disc PlayStation and Saturn sets: the run gathers discs whose names
// carry a disc tag into groups, and each group becomes one game in
// roms/<setid>/ with a folder per disc and a playlist.m3u listing them. Discs
// may arrive over several imports: the previous playlist is read back and
// the set extended. Runs on the run's thread.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "io/error.h"
#include "rom_manager/disc_set.h"
#include "rom_manager/import_progress.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/library.h"

namespace rom_manager::import {

// One disc waiting in its group.
struct PendingDisc {
  std::filesystem::path path;
  // The detected title without its disc tags, single-spaced.
  std::string title;
  std::optional<std::uint32_t> total;
  std::uint32_t disc = 1;
  bool operator==(const PendingDisc&) const = default;
};

// The system and the normalised base title: discs of one set share it.
struct DiscGroupKey {
  System system = System::Unknown;
  std::string normalized_title;
  bool operator==(const DiscGroupKey&) const = default;
};

struct DiscGroup {
  DiscGroupKey key;
  std::vector<PendingDisc> discs;
};

// The title with every parenthesised disc tag removed, other groups kept,
// split at white space and joined with single blanks.
std::string base_title(std::string_view title);

// Lowercase hexadecimal SipHash of the system's variant name, then the
// normalised base title: the same set meets in the same folder on every
// machine and every import.
std::string disc_set_id(System system, std::string_view normalized_title);

// The discs a set's previous playlist lists, resolved against `folder`.
// Lines are trimmed, CR LF accepted, blank and '#' lines skipped, lines whose
// stem has no disc tag ignored; a line that is not a relative path of plain
// names fails the whole reading with "invalid disc path".
io::Result<std::vector<disc_set::PlaylistDisc>> read_previous_playlist(
    const std::filesystem::path& playlist, const std::filesystem::path& folder);

// Copies the group's discs into the set folder, rewrites its playlist and
// records the set. A cancel seen before a disc copy stops the copying; the
// set is still written with the discs it has.
void import_disc_set(DiscGroup group, Library& library, const std::filesystem::path& data_dir,
                     ImportSummary& summary, const ProgressFn& progress,
                     const std::atomic<bool>& cancel);

}  // namespace rom_manager::import
