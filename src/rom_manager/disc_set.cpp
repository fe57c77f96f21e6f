/*
 * Reads disc numbers out of names, tells whether an image is just a track of a sheet beside it,
 * writes a set's playlist and keeps the tally of a set's discs. Names are compared as ASCII
 * lower-cased stems, and the sidecar tests try the same-named sheet before they walk the folder.
 * The MultiDiscInfo methods share one rule: `present` is sorted, without duplicates or zeros.
 * normalise establishes it, merge_disc keeps it, and the binary searches depend on it, so a list
 * filled in any other way has to go through normalise first.
 */
#include "rom_manager/disc_set.h"

#include <fmt/format.h>

#include <algorithm>

#include "atomic_file/atomic_file.h"
#include "paths/paths.h"
#include "rom_manager/detection.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rom_manager::disc_set {

namespace {

std::string join_numbers(const std::vector<std::uint32_t>& numbers) {
  return fmt::format("{}", fmt::join(numbers, ", "));
}

// The lossy conversion gives names that are not UTF-8 a key as well, so they can still be
// compared.
std::string lower_stem_key(const fs::path& path) {
  return text::ascii_lowercase(text::lossy_utf8(detection::file_stem(path)));
}

// Lower case because it is matched against lower-cased stems. The space and parenthesis keep "Game
// 2" from passing as a track of "Game".
constexpr std::string_view TRACK_SUFFIX = " (track ";

// Calls `visit` with each entry of `folder` until it returns true; a folder or
// entry that cannot be read ends the walk without a match.
template <typename Visit>
bool any_entry(const fs::path& folder, Visit visit) {
  // A bare file name has an empty parent path, which counts as no folder rather than as the
  // current one.
  if (folder.empty()) return false;
  std::error_code ec;
  fs::directory_iterator entries(folder, ec);
  if (ec) return false;
  for (auto end = fs::directory_iterator(); entries != end; entries.increment(ec)) {
    if (ec) return false;
    if (visit(entries->path())) return true;
  }
  return false;
}

// The playlist line of one disc: its path below the set folder.
std::optional<std::string> playlist_line(const fs::path& set_folder, const fs::path& disc) {
  std::optional<std::vector<std::string>> parts = paths::plain_parts_below(disc, set_folder);
  // A relative path that is not below the folder by its own text is read as relative to the set
  // folder; an absolute one gets no second chance.
  if (!parts && disc.is_relative()) {
    parts = paths::components(disc);
    if (!std::all_of(parts->begin(), parts->end(), paths::is_plain_name)) parts.reset();
  }
  if (!parts || parts->empty()) return std::nullopt;
  std::string line = fmt::format("{}", fmt::join(*parts, "/"));
  // A line break inside a name would turn one disc into two playlist entries.
  if (!text::is_valid_utf8(line) || line.find_first_of("\r\n") != std::string::npos) {
    return std::nullopt;
  }
  return line;
}

}  // namespace

// "Disk_3 of 4" is lower-cased, loses "disk" and then "_", and splits into "3", "of", "4", giving
// disc 3 of 4.
std::optional<DiscTag> parse_paren_disc(std::string_view group_text) {
  const std::string_view trimmed = text::trim_whitespace(group_text);
  if (trimmed.empty()) return std::nullopt;
  const std::string lower = text::ascii_lowercase(trimmed);
  // `rest` and the words split from it point into `lower`, which must stay alive and unchanged
  // until the end.
  std::string_view rest = lower;
  if (rest.size() >= 4 && (rest.starts_with("disc") || rest.starts_with("disk"))) {
    rest.remove_prefix(4);
  } else if (rest.starts_with("cd")) {
    rest.remove_prefix(2);
  } else {
    return std::nullopt;
  }
  while (!rest.empty() && (rest.front() == ' ' || rest.front() == '-' || rest.front() == '_')) {
    rest.remove_prefix(1);
  }
  const std::vector<std::string_view> words = text::split_whitespace(rest);
  if (words.empty()) return std::nullopt;
  // The whole word must be a number, which also rejects words that merely begin with the prefix:
  // "Discovery" leaves "overy".
  const std::optional<std::uint32_t> disc = detection::parse_u32(words[0]);
  if (!disc || *disc == 0) return std::nullopt;
  DiscTag tag{*disc, std::nullopt};
  if (words.size() >= 3 && words[1] == "of") {
    const std::optional<std::uint32_t> total = detection::parse_u32(words[2]);
    // An unreadable total discards the whole tag, while a total of 0 below keeps the disc number
    // and leaves the total unset.
    if (!total) return std::nullopt;
    if (*total != 0) tag.total = total;
  }
  return tag;
}

std::optional<DiscTag> parse_disc_tag(std::string_view name) {
  std::optional<DiscTag> last;
  std::size_t from = 0;
  while (true) {
    const std::size_t open = name.find('(', from);
    if (open == std::string_view::npos) break;
    // A group runs from '(' to the first ')' after it, so a nested '(' stays in the group's text
    // and keeps it from parsing as a disc.
    const std::size_t close = name.find(')', open + 1);
    if (close == std::string_view::npos) break;
    // Groups that are not disc tags leave `last` alone: "Game (Disc 1) (Rev 2)" still gives disc
    // 1.
    if (auto tag = parse_paren_disc(name.substr(open + 1, close - open - 1))) last = tag;
    from = close + 1;
  }
  return last;
}

std::string normalize_base_title(std::string_view title) {
  return text::ascii_lowercase(fmt::format("{}", fmt::join(text::split_whitespace(title), " ")));
}

bool mdf_belongs_to(const fs::path& mds_path, const fs::path& mdf_path) {
  if (detection::extension_lower(mdf_path) != "mdf") return false;
  const std::string sheet_key = lower_stem_key(mds_path);
  const std::string image_key = lower_stem_key(mdf_path);
  // For Game.mds both "GAME.mdf" and "Game (Track 2).mdf" match.
  return image_key == sheet_key || image_key.starts_with(sheet_key + std::string(TRACK_SUFFIX));
}

bool is_mds_sidecar_mdf(const fs::path& mdf_path) {
  if (detection::extension_lower(mdf_path) != "mdf") return false;
  // The direct lookup spares a folder walk in the usual case; the walk finds sheets whose name
  // differs in case and track-style names.
  if (detection::is_regular_file(detection::with_extension(mdf_path, "mds"))) return true;
  return any_entry(mdf_path.parent_path(), [&](const fs::path& entry) {
    return detection::extension_lower(entry) == "mds" && mdf_belongs_to(entry, mdf_path);
  });
}

bool is_cue_sidecar_bin(const fs::path& bin_path) {
  if (detection::extension_lower(bin_path) != "bin") return false;
  if (detection::is_regular_file(detection::with_extension(bin_path, "cue"))) return true;
  const std::string bin_name = bin_path.filename().native();
  // Names read from a sheet are valid UTF-8, so a .bin name that is not could never equal one.
  if (bin_path.parent_path().empty() || !text::is_valid_utf8(bin_name)) return false;
  const std::string bin_key = text::ascii_lowercase(detection::file_stem(bin_path));
  return any_entry(bin_path.parent_path(), [&](const fs::path& entry) {
    if (detection::extension_lower(entry) != "cue") return false;
    const std::string sheet_stem = detection::file_stem(entry);
    if (text::is_valid_utf8(sheet_stem) &&
        bin_key.starts_with(text::ascii_lowercase(sheet_stem) + std::string(TRACK_SUFFIX))) {
      return true;
    }
    // Sheets are capped in size, so a stray huge .cue cannot stall the scan.
    auto names = detection::cue_referenced_files(entry);
    // An unreadable or malformed sheet counts as no match. The sheet's name is compared whole, so
    // an entry with a folder part, such as "sub/Game.bin", does not match.
    return names && std::any_of(names->begin(), names->end(), [&](const std::string& name) {
             return text::eq_ignore_ascii_case(name, bin_name);
           });
  });
}

io::Result<fs::path> write_playlist(const fs::path& set_folder,
                                    std::span<const PlaylistDisc> discs) {
  std::vector<PlaylistDisc> ordered(discs.begin(), discs.end());
  std::stable_sort(ordered.begin(), ordered.end(),
                   [](const PlaylistDisc& a, const PlaylistDisc& b) { return a.first < b.first; });
  std::string content;
  for (const auto& [disc, path] : ordered) {
    const std::optional<std::string> line = playlist_line(set_folder, path);
    // The full text is built before anything is written, so a bad path leaves an existing playlist
    // untouched.
    if (!line) return io::fail(io::ErrorKind::InvalidData, "invalid disc path");
    content += *line;
    content += '\n';
  }
  const fs::path playlist = set_folder / std::string(PLAYLIST_FILE_NAME);
  if (auto written = atomic_file::write(playlist, content); !written) {
    return io::fail(written.error());
  }
  return playlist;
}

// Sorting has to come before unique, which removes only adjacent duplicates: {3, 0, 1, 3} becomes
// {1, 3}.
void MultiDiscInfo::normalise() {
  std::erase(present, 0u);
  std::sort(present.begin(), present.end());
  present.erase(std::unique(present.begin(), present.end()), present.end());
}

void MultiDiscInfo::merge_disc(std::uint32_t disc, std::optional<std::uint32_t> disc_total) {
  // Disc 0 is not recorded, but its total is still taken into account below. Inserting at the
  // lower bound keeps the order: 2 goes between 1 and 3.
  if (disc != 0) {
    const auto at = std::lower_bound(present.begin(), present.end(), disc);
    if (at == present.end() || *at != disc) present.insert(at, disc);
  }
  // The total only grows: a disc naming a smaller set must not hide discs.
  if (disc_total && (!total || *total < *disc_total)) total = disc_total;
}

bool MultiDiscInfo::is_incomplete() const {
  // Without a usable total nothing can be called missing, so the set counts as complete.
  if (!total || *total == 0) return false;
  // Counted rather than listed: a total comes from a file name and can be huge.
  const auto within = std::count_if(present.begin(), present.end(), [this](std::uint32_t disc) {
    // Discs numbered above the total do not fill gaps: {1, 2, 5} of 3 counts two and is
    // incomplete.
    return disc >= 1 && disc <= *total;
  });
  return static_cast<std::uint64_t>(within) < *total;
}

std::vector<std::uint32_t> MultiDiscInfo::missing_discs(std::size_t limit) const {
  std::vector<std::uint32_t> missing;
  if (!total) return missing;
  // Each step either lists a missing disc or meets a present one, so `limit` bounds the work even
  // when the total is huge.
  for (std::uint32_t disc = 1; disc <= *total && missing.size() < limit; ++disc) {
    if (!std::binary_search(present.begin(), present.end(), disc)) missing.push_back(disc);
    // At the largest value the increment would wrap to 0 and the loop condition would stay true.
    if (disc == UINT32_MAX) break;
  }
  return missing;
}

std::string MultiDiscInfo::status_label() const {
  if (total) {
    // One more than is shown tells whether the list was cut short.
    std::vector<std::uint32_t> missing = missing_discs(MISSING_DISCS_LISTED + 1);
    if (!missing.empty()) {
      const bool cut = missing.size() > MISSING_DISCS_LISTED;
      // The extra entry served only to show that more are missing; it is dropped and an ellipsis
      // stands in for it.
      if (cut) missing.pop_back();
      return fmt::format("Discs {}/{} — missing {}{}", present.size(), *total,
                         join_numbers(missing), cut ? ", …" : "");
    }
    return fmt::format("Discs {}/{}", present.size(), *total);
  }
  if (present.size() == 1) {
    return fmt::format("Disc {} imported — drop matching discs to complete the set", present[0]);
  }
  return fmt::format("Discs {} imported", join_numbers(present));
}

}  // namespace rom_manager::disc_set
