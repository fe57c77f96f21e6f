/*
 * Turns a list of user paths into changes to the collection and a batch of counters. The paths
 * pass through three lists: the inputs left once the Neo Geo sets are taken, the flat file list
 * made by the expansion, and the disc groups and singles that the classification sorts it into.
 * The steps share one collection and one summary, and the game list is consulted again at the end
 * to decide which staging folders are still in use. The cancel flag is polled between steps, and a
 * run that finds it set leaves through one common exit.
 */
#include "rom_manager/import.h"

#include <algorithm>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "io/file_status.h"
#include "rom_manager/arcade_set.h"
#include "rom_manager/bios.h"
#include "rom_manager/detection.h"
#include "rom_manager/disc_set.h"
#include "rom_manager/gdi.h"
#include "rom_manager/import_expand.h"
#include "text/utf8.h"

namespace rom_manager::import {

namespace {

namespace fs = std::filesystem;

void report(const ProgressFn& progress, std::string stage, std::string detail, float fraction) {
  if (!progress) return;
  ImportProgress update = ImportProgress::create(std::move(stage)).with_detail(std::move(detail));
  update.fraction = fraction;
  progress(std::move(update));
}

// A path that cannot be examined counts as no folder: the error code is dropped and the call
// returns false.
bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// A name that is not UTF-8 becomes empty. The BIOS test then gets an empty string, and the
// progress label falls back to "ROM".
std::string utf8_name(const fs::path& path) {
  std::string name = path.filename().native();
  return text::is_valid_utf8(name) ? name : std::string();
}

// Neo Geo sets are taken before anything is expanded: a set folder or ZIP is
// one game, not a pile of chip files. Returns the inputs left for the rest.
std::vector<fs::path> import_neogeo_sets(std::span<const fs::path> paths, Library& library,
                                         const fs::path& data_dir, ImportSummary& summary,
                                         const std::atomic<bool>& cancel) {
  std::vector<fs::path> remaining;
  for (const fs::path& path : paths) {
    // After a cancel the inputs not reached are missing from the result. That does no harm as long
    // as the flag stays set, because the caller leaves before it classifies anything.
    if (cancel.load()) break;
    std::optional<arcade_set::DetectedArcadeSet> set;
    if (is_folder(path))
      set = arcade_set::detect_neogeo_dir(path);
    else
      set = arcade_set::detect_neogeo_zip(path);
    if (set)
      import_arcade_set(std::move(*set), data_dir, library, summary);
    else
      remaining.push_back(path);
  }
  return remaining;
}

constexpr std::string_view DISC_EXTENSIONS[] = {"cue", "chd", "pbp", "img", "mds"};

// The disc a file is, when it is a PlayStation or Saturn image whose title
// carries a disc tag.
std::optional<std::pair<DiscGroupKey, PendingDisc>> pending_disc(const fs::path& file) {
  const auto extension = detection::extension_lower(file);
  if (!extension || std::find(std::begin(DISC_EXTENSIONS), std::end(DISC_EXTENSIONS), *extension) ==
                        std::end(DISC_EXTENSIONS))
    return std::nullopt;
  auto detected = detection::detect_from_path(file);
  // A detection error and an unrecognised file end alike with no disc, so the file goes on to the
  // singles.
  if (!detected || !*detected) return std::nullopt;
  const detection::Detected& game = **detected;
  if (game.system != System::PlayStation && game.system != System::SegaSaturn) return std::nullopt;
  const auto tag = disc_set::parse_disc_tag(game.title);
  if (!tag) return std::nullopt;
  std::string title = base_title(game.title);
  // The key holds the normalised title for matching, while the disc keeps the readable one, which
  // can later become the title of the set.
  DiscGroupKey key{game.system, disc_set::normalize_base_title(title)};
  return std::pair{std::move(key), PendingDisc{file, std::move(title), tag->total, tag->disc}};
}

struct Classified {
  std::vector<DiscGroup> groups;  // in the order their first disc was met
  std::vector<fs::path> singles;
};

// Sorts the expanded files into disc groups and singles; BIOS files are
// installed on the way, and tracks that belong to a sheet are dropped (they
// come with their sheet).
Classified classify(const std::vector<fs::path>& files, Library& library, ImportSummary& summary) {
  Classified out;
  const std::unordered_set<fs::path> gdi_tracks = gdi::sidecars(files);
  for (const fs::path& file : files) {
    // Paths are compared as they are spelled, so a track matches when the list names it as the
    // sheet's folder joined with the track name. Testing this first keeps a track from being
    // counted as skipped or imported as a game of its own.
    if (gdi_tracks.contains(file)) continue;
    if (!io::regular_file_at(file) || should_skip_import_path(file)) {
      ++summary.skipped;
      continue;
    }
    if (bios::is_bios_filename(utf8_name(file))) {
      import_bios_file(file, library, summary);
      continue;
    }
    const auto extension = detection::extension_lower(file);
    // Leaves without touching the skipped count. It must stay ahead of the singles, or the image
    // would be imported a second time beside its sheet.
    if (extension == "bin" && disc_set::is_cue_sidecar_bin(file)) continue;
    if (extension == "mdf" && disc_set::is_mds_sidecar_mdf(file)) continue;
    if (auto disc = pending_disc(file)) {
      // A linear search over a vector keeps the groups in the order they were met, which a hash
      // map would lose.
      auto group = std::find_if(out.groups.begin(), out.groups.end(),
                                [&](const DiscGroup& g) { return g.key == disc->first; });
      if (group == out.groups.end()) {
        out.groups.push_back(DiscGroup{std::move(disc->first), {}});
        group = std::prev(out.groups.end());
      }
      group->discs.push_back(std::move(disc->second));
      continue;
    }
    out.singles.push_back(file);
  }
  return out;
}

}  // namespace

ImportBatch import_paths_cancellable(std::span<const fs::path> paths, Library& library,
                                     const fs::path& data_dir, const ProgressFn& progress,
                                     const std::atomic<bool>& cancel) {
  const fs::path staging_root = data_dir / "imports";
  ImportBatch batch;
  ImportSummary& summary = batch.summary;
  report(progress, "Preparing import", "", 0.02f);

  const std::vector<fs::path> remaining =
      import_neogeo_sets(paths, library, data_dir, summary, cancel);

  ExpandedInputs expanded =
      expand_inputs_with_progress(remaining, staging_root, library.roms, cancel, progress);
  summary.archives += expanded.archives;
  // A notice set by the Neo Geo step wins over the message of a failed archive.
  if (expanded.message && !summary.notice) summary.notice = std::move(expanded.message);

  // The clean-up has to come before the batch is moved out, and it spares folders that a game
  // added before the cancel lives in. The counters survive; the notice and the unresolved folders
  // are cleared.
  const auto cancelled_exit = [&]() {
    remove_unused_unpacked_dirs(expanded.staging_dirs, library.roms, staging_root);
    summary.notice.reset();
    batch.cancelled = true;
    batch.unresolved.clear();
    return std::move(batch);
  };
  if (cancel.load()) return cancelled_exit();

  Classified classified = classify(expanded.files, library, summary);

  for (DiscGroup& group : classified.groups) {
    if (cancel.load()) return cancelled_exit();
    import_disc_set(std::move(group), library, data_dir, summary, progress, cancel);
    if (cancel.load()) return cancelled_exit();
  }

  const std::size_t n = classified.singles.size();
  for (std::size_t i = 0; i < n; ++i) {
    const fs::path& file = classified.singles[i];
    // Singles fill the range from 0.75 up to just under 0.99. With four files, the third (i = 2)
    // starts at 0.75 + 0.24 * 2 / 4 = 0.87.
    const float base = std::min(1.0f, 0.75f + 0.24f * static_cast<float>(i) /
                                                  static_cast<float>(std::max<std::size_t>(n, 1)));
    const std::string label = utf8_name(file);
    report(progress, "Importing", label.empty() ? "ROM" : label, base);
    if (!cancel.load()) import_file(file, library, data_dir, summary, progress, base, cancel);
    // Checked again after the import, so a cancel that arrives during the last file still marks
    // the batch as cancelled.
    if (cancel.load()) return cancelled_exit();
  }

  report(progress, "Finishing import", "", 1.0f);
  batch.unresolved = review_input_folders(paths, summary);
  // Needs the review's result, since the number of unresolved folders is one of its inputs.
  choose_closing_notice(summary, paths, expanded.files, batch.unresolved.size());

  remove_unused_unpacked_dirs(expanded.staging_dirs, library.roms, staging_root);
  return batch;
}

}  // namespace rom_manager::import
