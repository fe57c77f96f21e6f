/*
 * Turns what lies in the Import folder into library entries and then sorts the used items away. A
 * scan lists the pending items and counts them by kind without importing anything. An import goes
 * over its list twice: the first pass imports and notes which items succeeded, the second moves
 * them under `done` or `failed`. The BIOS pick-up chains these steps on a timer: scan, compare
 * sizes and times with its previous look, import the unchanged files, scan again. The caller owns
 * the library and the pick-up state, and both are changed in place.
 */
#include "rom_manager/inbox.h"

#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <span>
#include <system_error>
#include <unordered_set>

#include "logging/logging.h"
#include "paths/paths.h"
#include "rom_manager/archives.h"
#include "rom_manager/bios.h"
#include "rom_manager/detection.h"
#include "rom_manager/game_id.h"
#include "rom_manager/profile.h"
#include "rom_manager/gdi.h"
#include "rom_manager/import.h"
#include "rom_manager/storage.h"
#include "text/utf8.h"

CARTVALE_LOG_TARGET("cartvale::rom_manager::inbox")

namespace rom_manager::inbox {

namespace {

// The pick-up is called once per frame; this keeps it from reading the folder on each of them.
constexpr auto PICKUP_INTERVAL = std::chrono::seconds(5);

std::string utf8_name(const fs::path& path) {
  const std::string name = path.filename().native();
  return text::is_valid_utf8(name) ? name : std::string();
}

// Has to give the same form as RomEntry::id, because the scan looks the result up among the
// library's ids. Lowercase hexadecimal without prefix or padding: 255 gives "ff".
std::string game_id_of(const fs::path& path) { return fmt::format("{:x}", hash_path(path)); }

// "cue", "gdi" or "mds": exactly three letters after the last dot.
bool is_sheet(const fs::path& item) {
  const std::string name = item.filename().native();
  const std::size_t dot = name.rfind('.');
  // In "disc.cue" the dot is at 4 and the size is 8; the difference of 4 is the dot plus three
  // letters. A dot at 0 starts a hidden name, not an extension.
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 4) return false;
  const std::string ext = text::ascii_lowercase(name.substr(dot + 1));
  return ext == "cue" || ext == "gdi" || ext == "mds";
}

// The first free name for the item in `folder`: its own, then
// "{stem}-{n}{.ext}" from 2 on.
io::Result<fs::path> free_target(const fs::path& folder, const fs::path& item) {
  const std::string name = item.filename().native();
  if (name.empty() || name == "." || name == "..") return io::fail(io::ErrorKind::InvalidInput, "missing filename");
  std::error_code ec;
  fs::path target = folder / name;
  // symlink_status does not follow links, so a dangling link counts as taken too. A missing file
  // may also be reported through `ec`, which is the good case here; any other error means the name
  // cannot be judged.
  if (!fs::exists(fs::symlink_status(target, ec))) {
    if (ec && ec != std::errc::no_such_file_or_directory) return io::fail(io::Error::from_error_code(ec));
    return target;
  }
  // With "Game.zip" taken, the loop tries "Game-2.zip", then "Game-3.zip". A stem that is not
  // UTF-8 becomes "item", so the numbered name is built from readable text.
  const std::string raw_stem = detection::file_stem(item);
  const std::string stem = text::is_valid_utf8(raw_stem) ? raw_stem : "item";
  const auto extension = profile::file_extension(name);
  const std::string ext = extension ? "." + std::string(*extension) : std::string();
  for (std::size_t n = 2;; ++n) {
    target = folder / fmt::format("{}-{}{}", stem, n, ext);
    ec.clear();
    const bool taken = fs::exists(fs::symlink_status(target, ec));
    if (ec && ec != std::errc::no_such_file_or_directory) return io::fail(io::Error::from_error_code(ec));
    if (!taken) return target;
  }
}

// Failures are only logged: an item that cannot be moved stays where it is and does not hold up
// the others.
void file_item(const fs::path& item, const fs::path& folder) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(item, ec))) return;
  auto fail = [&](const std::string& why) {
    log()->warn("failed to archive inbox item {}: {}", item.string(), why);
  };
  fs::create_directories(folder, ec);
  if (ec) return fail(ec.message());
  auto target = free_target(folder, item);
  if (!target) return fail(target.error().message);
  // A rename silently replaces an existing file, which is why the target was first checked to be
  // free.
  fs::rename(item, *target, ec);
  if (ec) fail(ec.message());
}

// Taken before and after a BIOS install; the difference is the number of games the install made
// startable.
std::size_t startable_games(const Library& library, const CanStart& can_start) {
  return static_cast<std::size_t>(std::count_if(
      library.roms.begin(), library.roms.end(),
      [&](const RomEntry& game) { return can_start(library.bios_files, game); }));
}

}  // namespace

void merge_summary(import::ImportSummary& into, import::ImportSummary more) {
  into.games += more.games;
  into.bios_files += more.bios_files;
  into.archives += more.archives;
  into.duplicates += more.duplicates;
  into.skipped += more.skipped;
  into.restored += more.restored;
  into.errors.insert(into.errors.end(), std::make_move_iterator(more.errors.begin()),
                     std::make_move_iterator(more.errors.end()));
  if (!into.notice) into.notice = std::move(more.notice);
}

fs::path inbox_dir(const fs::path& data_dir) {
  const std::optional<fs::path> data_home = paths::user_data_home();
  // Only the default data directory maps to the visible folder in the home; when no home folder is
  // known, even that one falls through to the "import" folder inside it.
  if (data_home && paths::same_path(data_dir, *data_home / "cartvale")) {
    if (auto home = paths::home_dir()) return *home / "CartVale" / "import";
  }
  return data_dir / "import";
}

io::Status ensure_dirs(const fs::path& data_dir) {
  const fs::path dir = inbox_dir(data_dir);
  for (const char* sub : {"done", "failed"}) {
    std::error_code ec;
    // Creates missing parents, so the Import folder itself comes with the first subfolder. Folders
    // that exist already are no error.
    fs::create_directories(dir / sub, ec);
    if (ec) return io::fail(io::Error::from_error_code(ec));
  }
  return {};
}

std::vector<fs::path> list_pending_items(const fs::path& folder) {
  std::vector<fs::path> items;
  std::error_code ec;
  // A folder that cannot be opened looks like an empty one. A read error further on ends the walk
  // and keeps the names gathered so far.
  fs::directory_iterator it(folder, ec);
  if (ec) return items;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const std::string name = it->path().filename().native();
    if (name.empty() || name.front() == '.' || name == "done" || name == "failed" ||
        !text::is_valid_utf8(name))
      continue;
    items.push_back(folder / name);
  }
  // Directory order is unspecified; sorting makes the import order, and with it the order of the
  // messages, repeatable.
  std::stable_sort(items.begin(), items.end());
  return items;
}

InboxScan scan_inbox_for_library(const fs::path& data_dir, const std::vector<RomEntry>& games) {
  InboxScan scan;
  scan.dir = inbox_dir(data_dir);
  (void)ensure_dirs(data_dir);
  const std::vector<fs::path> items = list_pending_items(scan.dir);
  const auto tracks = gdi::sidecars(std::span<const fs::path>(items));
  std::unordered_set<std::string> ids;
  for (const RomEntry& game : games) ids.insert(game.id);
  for (const fs::path& item : items) {
    // A track file belongs to its sheet, which is counted itself, so it goes into none of the
    // counters.
    if (tracks.contains(item)) continue;
    std::error_code ec;
    // The order of the tests decides the counter: an archive with a BIOS name counts as BIOS, not
    // as a new item. Only a file recognised directly as a game is compared with the library;
    // folders and archives count as new without being opened for that.
    if (bios::is_bios_filename(utf8_name(item))) {
      ++scan.bios;
    } else if (fs::is_directory(fs::status(item, ec))) {
      ++scan.new_items;
    } else if (archives::archive_extension(item) || archives::detect_format_by_magic(item)) {
      ++scan.new_items;
    } else if (auto detected = detection::detect_from_path(item); detected && *detected) {
      if (ids.contains(game_id_of(item)))
        ++scan.in_library;
      else
        ++scan.new_items;
    } else {
      ++scan.unrecognized;
    }
  }
  // With 2 new items, 1 BIOS file, 1 game in the library and 3 unrecognised files, pending is 4
  // and total is 7.
  scan.pending = scan.new_items + scan.bios + scan.in_library;
  scan.total = scan.pending + scan.unrecognized;
  return scan;
}

InboxImportResult import_items(const std::vector<fs::path>& items, Library& library,
                               const fs::path& data_dir, const import::ProgressFn& progress,
                               const std::atomic<bool>& cancel) {
  const ImportOne run = [](const fs::path& item, Library& into, const fs::path& data,
                           const import::ProgressFn& report, const std::atomic<bool>& stop) {
    // A span of one item gives each item its own batch, which is what lets success be judged item
    // by item.
    return import::import_paths_cancellable(std::span<const fs::path>(&item, 1), into, data,
                                            report, stop);
  };
  return import_items_with(run, items, library, data_dir, progress, cancel);
}

InboxImportResult import_items_with(const ImportOne& import_one, const std::vector<fs::path>& items,
                                    Library& library, const fs::path& data_dir,
                                    const import::ProgressFn& progress,
                                    const std::atomic<bool>& cancel) {
  InboxImportResult result;
  const auto tracks = gdi::sidecars(std::span<const fs::path>(items));
  std::unordered_set<fs::path> companions;
  std::vector<bool> done(items.size(), false);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const fs::path& item = items[i];
    if (tracks.contains(item)) continue;
    import::ImportBatch batch = import_one(item, library, data_dir, progress, cancel);
    // The flag is read as well, so a cancel that arrives just as an item finishes still ends the
    // run. What was imported up to here stays in `library` and in the summary, while `done` and
    // `failed` remain 0.
    if (batch.cancelled || cancel.load()) {
      merge_summary(result.summary, std::move(batch.summary));
      result.cancelled = true;
      return result;
    }
    const import::ImportSummary& s = batch.summary;
    // A duplicate counts as handled: 0 games and 1 duplicate goes to `done`. An archive that
    // yielded nothing has only `archives` or `skipped` set and goes to `failed`.
    done[i] = s.games + s.bios_files + s.duplicates + s.restored > 0;
    // The files a sheet names may be items of this list too. They follow the sheet into `done`,
    // even if they were passed over or failed on their own.
    if (done[i] && is_sheet(item)) {
      if (auto bundle = storage::rom_bundle_files(item))
        companions.insert(bundle->begin(), bundle->end());
    }
    // Empties the batch's summary, so `s` must not be read after this.
    merge_summary(result.summary, std::move(batch.summary));
  }
  const fs::path dir = inbox_dir(data_dir);
  // Moving waits until all imports are over, because a sheet needs its track files still beside
  // it.
  for (std::size_t i = 0; i < items.size(); ++i) {
    const bool to_done = done[i] || companions.contains(items[i]);
    file_item(items[i], dir / (to_done ? "done" : "failed"));
    ++(to_done ? result.done : result.failed);
  }
  return result;
}

std::optional<BiosPickupOutcome> import_pending_bios(const fs::path& data_dir, Library& library,
                                                     BiosPickup pickup, Instant now,
                                                     bool coordinator_idle, bool legal_acknowledged,
                                                     const CanStart& can_start) {
  if (!coordinator_idle) return std::nullopt;
  // A clock that went backwards means no run.
  if (now < pickup.scanned_at || now - pickup.scanned_at < PICKUP_INTERVAL) return std::nullopt;
  pickup.scan = scan_inbox_for_library(data_dir, library.roms);
  pickup.scanned_at = now;
  // The scan above is stored first, so the shelf's counts stay fresh even when nothing may be
  // installed.
  if (!legal_acknowledged || pickup.scan.bios == 0) return std::nullopt;

  const std::size_t before = startable_games(library, can_start);
  (void)ensure_dirs(data_dir);
  std::vector<fs::path> ready;
  std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> seen;
  for (const fs::path& item : list_pending_items(inbox_dir(data_dir))) {
    if (!bios::is_bios_filename(utf8_name(item))) continue;
    std::error_code size_ec;
    std::error_code time_ec;
    const std::uintmax_t size = fs::file_size(item, size_ec);
    const fs::file_time_type time = fs::last_write_time(item, time_ec);
    if (size_ec || time_ec) continue;
    // A file seen for the first time is never ready. One that grew from 1 MiB to 4 MiB since the
    // last look waits for another round.
    const auto previous = pickup.seen.find(item);
    if (previous != pickup.seen.end() && previous->second == std::make_pair(size, time))
      ready.push_back(item);
    seen.emplace(item, std::make_pair(size, time));
  }
  // Stored before the early return, or a first sighting would be forgotten and no file would ever
  // become ready. Replacing the whole map also drops files that are gone.
  pickup.seen = std::move(seen);
  if (ready.empty()) return std::nullopt;

  const InboxImportResult imported = import_items(ready, library, data_dir,
                                                  [](import::ImportProgress) {},
                                                  archives::NEVER_CANCELLED);
  // The import moved files out of the folder, so the earlier counts no longer hold.
  pickup.scan = scan_inbox_for_library(data_dir, library.roms);
  if (imported.summary.bios_files == 0) return std::nullopt;
  const std::size_t after = startable_games(library, can_start);
  BiosPickupOutcome outcome;
  // The test also keeps the unsigned subtraction from wrapping. With 3 startable games before and
  // 5 after, the line says "2 games".
  if (after > before) {
    const std::size_t n = after - before;
    outcome.status = fmt::format("BIOS installed for {} {}.", n, n == 1 ? "game" : "games");
  } else {
    outcome.status = "BIOS installed.";
  }
  return outcome;
}

}  // namespace rom_manager::inbox
