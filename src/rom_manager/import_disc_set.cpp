/*
 * Merges a group of discs into one stored set. The set's id comes from its system and title, so a
 * later import finds the same entry, reads its playlist back and keeps the discs whose files still
 * exist. New discs are copied next to them, the playlist is rewritten from the combined list, and
 * only then is the entry updated. The kept list is the authority on which discs the set has; the
 * record follows it.
 */
#include "rom_manager/import_disc_set.h"

#include <fmt/format.h>

#include <algorithm>
#include <system_error>

#include "io/file.h"
#include "io/file_status.h"
#include "logging/logging.h"
#include "rom_manager/detection.h"
#include "rom_manager/game_id.h"
#include "rom_manager/storage.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rom_manager::import {

CARTVALE_LOG_TARGET("cartvale::rom_manager::import")

namespace {

namespace fs = std::filesystem;

// A playlist lists a handful of discs; anything far larger is not ours.
constexpr std::uint64_t MAX_PLAYLIST_BYTES = 1024 * 1024;

io::Error invalid_disc_path() { return io::Error(io::ErrorKind::InvalidData, "invalid disc path"); }

// The line as a relative path of plain names: "a//b" and "a/./b" are a/b,
// while a leading '/', a leading "." and any ".." are refused.
std::optional<fs::path> plain_relative_path(std::string_view line) {
  if (line.starts_with('/')) return std::nullopt;
  fs::path out;
  bool first = true;
  std::size_t start = 0;
  // The bound is inclusive so that an empty last part is still visited: for "a/" the second round
  // starts at 2, equal to the size, finds an empty part and moves start to 3, which ends the loop.
  while (start <= line.size()) {
    std::size_t end = line.find('/', start);
    if (end == std::string_view::npos) end = line.size();
    const std::string_view part = line.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return std::nullopt;
    if (part == ".") {
      if (first) return std::nullopt;
      continue;
    }
    first = false;
    out /= std::string(part);
  }
  // Catches a line without a single name, such as an empty one.
  if (out.empty()) return std::nullopt;
  return out;
}

}  // namespace

std::string base_title(std::string_view title) {
  std::string kept;
  std::size_t i = 0;
  while (i < title.size()) {
    if (title[i] == '(') {
      const auto close = title.find(')', i + 1);
      if (close != std::string_view::npos &&
          disc_set::parse_paren_disc(title.substr(i + 1, close - i - 1))) {
        i = close + 1;
        continue;
      }
    }
    // When a bracket opens no disc tag, or never closes, just this one character is copied. The
    // scan goes on right behind it, so a further bracket inside gets its own test.
    kept.push_back(title[i]);
    ++i;
  }
  // Removing a tag from the middle leaves two blanks side by side, and the split and join reduce
  // them to one.
  return fmt::format("{}", fmt::join(text::split_whitespace(kept), " "));
}

std::string disc_set_id(System system, std::string_view normalized_title) {
  SipHasher13 hasher;
  // The order of the writes and the text of the variant name are part of the stored format.
  // Changing either gives every set a new id, and sets already stored would no longer be found.
  hasher.write_text(variant_name(system));
  hasher.write_text(normalized_title);
  return fmt::format("{:x}", hasher.finish());
}

io::Result<std::vector<disc_set::PlaylistDisc>> read_previous_playlist(const fs::path& playlist,
                                                                       const fs::path& folder) {
  // Asks for one byte beyond the limit, so that a playlist of exactly 1048576 bytes is accepted
  // and a longer one can be told by its size.
  auto bytes = io::read_file(playlist, MAX_PLAYLIST_BYTES + 1);
  if (!bytes) return tl::unexpected(bytes.error());
  if (bytes->size() > MAX_PLAYLIST_BYTES)
    return io::fail(io::ErrorKind::InvalidData, "playlist too large");
  if (!text::is_valid_utf8(*bytes)) return tl::unexpected(detection::not_utf8_error());

  std::vector<disc_set::PlaylistDisc> discs;
  std::string_view rest = *bytes;
  while (!rest.empty()) {
    const auto newline = rest.find('\n');
    std::string_view line = rest.substr(0, newline);
    // A last line without a newline is still read: the line takes the whole rest, and the rest
    // becomes empty.
    rest = newline == std::string_view::npos ? std::string_view() : rest.substr(newline + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = text::trim_whitespace(line);
    if (line.empty() || line.starts_with('#')) continue;
    const auto relative = plain_relative_path(line);
    if (!relative) return tl::unexpected(invalid_disc_path());
    const auto tag = disc_set::parse_disc_tag(detection::file_stem(*relative));
    if (!tag) continue;
    discs.emplace_back(tag->disc, folder / *relative);
  }
  return discs;
}

void import_disc_set(DiscGroup group, Library& library, const fs::path& data_dir,
                     ImportSummary& summary, const ProgressFn& progress,
                     const std::atomic<bool>& cancel) {
  std::vector<PendingDisc>& discs = group.discs;
  const std::size_t n = discs.size();
  if (progress) {
    ImportProgress report = ImportProgress::create("Importing multi-disc set")
                                .with_detail(discs.empty() ? "disc set" : discs.front().title);
    report.fraction = 0.75f;
    progress(std::move(report));
  }
  std::stable_sort(discs.begin(), discs.end(),
                   [](const PendingDisc& a, const PendingDisc& b) { return a.disc < b.disc; });
  // Taken after the sort, so the lowest disc number supplies the title. The id does not depend on
  // which disc that is, because the titles in a group normalise to the same text.
  const std::string title = discs.empty() ? "Untitled" : discs.front().title;
  const std::string id = disc_set_id(group.key.system, disc_set::normalize_base_title(title));

  const fs::path folder = data_dir / "roms" / id;
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) {
    log()->warn("failed to create multi-disc dir {}: {}", text::lossy_utf8(folder.native()),
                io::Error::from_error_code(ec).text());
    summary.skipped += n;
    return;
  }

  const auto existing = std::find_if(library.roms.begin(), library.roms.end(),
                                     [&](const RomEntry& e) { return e.id == id; });
  const bool existed = existing != library.roms.end();
  disc_set::MultiDiscInfo record;
  // Starting from the stored record carries over a disc total learned in an earlier import.
  if (existed && existing->multi_disc) record = *existing->multi_disc;

  std::vector<disc_set::PlaylistDisc> kept;
  if (existed) {
    const fs::path stored = existing->path;
    auto previous = read_previous_playlist(
        stored, stored.has_parent_path() ? stored.parent_path() : fs::path("."));
    // A playlist that is gone just means starting with no kept discs. Any other error ends the
    // import here, because rewriting the playlist without its old lines would drop discs that are
    // still on disk.
    if (!previous && previous.error().kind != io::ErrorKind::NotFound) {
      summary.skipped += n;
      summary.notice =
          fmt::format("Could not read the previous playlist: {}", previous.error().text());
      return;
    }
    if (previous) {
      for (auto& [disc, path] : *previous) {
        // A disc counts as kept only if its file exists and the files of its bundle can be
        // resolved; otherwise it can be copied anew below.
        if (!io::regular_file_at(path) || !storage::rom_bundle_files(path)) continue;
        record.merge_disc(disc, std::nullopt);
        kept.emplace_back(disc, std::move(path));
      }
    }
  }

  std::size_t imported = 0;
  for (const PendingDisc& pending : discs) {
    const std::uint32_t d = pending.disc;
    // The record alone is not enough, since it may name a disc whose file is gone. If it says 1
    // and 2 but only disc 1 was kept, an incoming disc 2 is copied and not counted as a duplicate.
    // The binary search needs the present list to be sorted.
    const bool present = std::binary_search(record.present.begin(), record.present.end(), d);
    if (present && std::any_of(kept.begin(), kept.end(), [&](const disc_set::PlaylistDisc& p) {
          return p.first == d && io::regular_file_at(p.second);
        })) {
      ++summary.duplicates;
      continue;
    }
    // Leaves the loop, not the function, so discs copied so far still reach the playlist and the
    // entry. Duplicates are counted even after a cancel, as they copy nothing.
    if (cancel.load()) break;
    auto copied = storage::copy_bundle(pending.path, folder / fmt::format("disc-{}", d), cancel);
    if (!copied) {
      log()->warn("failed to ingest disc {}: {}", text::lossy_utf8(pending.path.native()),
                  copied.error().text());
      summary.errors.push_back(
          fmt::format("{}: {}", text::lossy_utf8(pending.path.native()), copied.error().text()));
      ++summary.skipped;
      continue;
    }
    // Old lines for this number go first, so the playlist does not list the disc twice. If the
    // group holds disc 2 twice, the second one finds the first in kept and is a duplicate.
    std::erase_if(kept, [&](const disc_set::PlaylistDisc& p) { return p.first == d; });
    kept.emplace_back(d, std::move(*copied));
    record.merge_disc(d, pending.total);
    ++imported;
  }
  // With nothing kept or copied, neither the playlist nor the entry is written.
  if (kept.empty()) return;

  std::stable_sort(kept.begin(), kept.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // The discs present are the discs the playlist lists: one whose file went
  // missing is no longer counted, or the set would pass for complete.
  record.present.clear();
  // The total is read again from the file names on disk, since a disc from an earlier import has
  // no pending entry to supply it.
  for (const auto& [disc, path] : kept) {
    const auto tag = disc_set::parse_disc_tag(detection::file_stem(path));
    record.merge_disc(disc, tag ? tag->total : std::nullopt);
  }

  auto playlist = disc_set::write_playlist(folder, kept);
  if (!playlist) {
    log()->warn("failed to write multi-disc playlist: {}", playlist.error().text());
    // Counts at least one, so the failure shows in the summary even when no disc was copied in
    // this run.
    summary.skipped += std::max<std::size_t>(imported, 1);
    return;
  }

  RomEntry entry;
  entry.id = id;
  entry.title = title;
  entry.path = std::move(*playlist);
  entry.system = group.key.system;
  entry.multi_disc = record;
  library.upsert_rom_entry(std::move(entry));
  // An import that brought only discs already present refreshes the entry without counting a game.
  // The saved flag is used because the iterator from the search may no longer be valid after the
  // update.
  if (!existed || imported > 0) ++summary.games;

  // The second notice covers a lone disc whose names give no total, where the set cannot be judged
  // complete or incomplete.
  if (record.is_incomplete())
    summary.notice = fmt::format("Multi-disc set incomplete: {}", record.status_label());
  else if (!record.total && record.present.size() == 1)
    summary.notice = record.status_label();
}

}  // namespace rom_manager::import
