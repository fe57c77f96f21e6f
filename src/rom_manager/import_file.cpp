/*
 * Takes one file through a chain of tests, any of which can end its import: path rules, BIOS name,
 * system detection, signature, content fingerprint, then the library's lookups by id and content.
 * What passes them is copied into the data directory. The tests before the fingerprint spare
 * unsuitable files the hashing. Each exit raises exactly one counter of the summary, except a
 * cancelled one, which raises none. The library changes only after the file's install or copy has
 * succeeded, so a failure leaves no entry behind.
 */
#include "rom_manager/import_file.h"

#include <fmt/format.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "io/file_status.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "rom_manager/archives.h"
#include "rom_manager/bios.h"
#include "rom_manager/detection.h"
#include "rom_manager/game_id.h"
#include "rom_manager/import_paths.h"
#include "rom_manager/signature.h"
#include "rom_manager/storage.h"
#include "text/utf8.h"

namespace rom_manager::import {

CARTVALE_LOG_TARGET("cartvale::rom_manager::import")

namespace {

namespace fs = std::filesystem;

// A restore, once begun, completes or fails: it is never cancelled.
const std::atomic<bool> NEVER_CANCELLED{false};

// The final component as UTF-8 text; empty when it is not UTF-8.
std::string name_of(const fs::path& path) {
  std::string name = path.filename().native();
  return text::is_valid_utf8(name) ? name : std::string();
}

// The file's label in progress details.
std::string label_of(const fs::path& path) {
  std::string name = name_of(path);
  return name.empty() ? "ROM" : name;
}

// The id depends on the path, not the content: importing the same path again gives the same id,
// whatever the file now holds. Written as unpadded hex, so a hash of 255 becomes "ff".
std::string id_text(const fs::path& path) { return fmt::format("{:x}", hash_path(path)); }

// An unreadable size becomes 0 instead of an exception; it only feeds the duplicate lookup.
std::uint64_t size_of(const fs::path& path) {
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  return ec ? 0 : size;
}

// The ceiling is 0.99, so no report made for a file shows the run as complete.
float clamp_fraction(float f) { return std::min(1.0f, std::min(0.99f, std::max(0.0f, f))); }

}  // namespace

bool looks_like_nkit_dump(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == ".." || !text::is_valid_utf8(name.native()))
    return false;
  const std::string lower = text::ascii_lowercase(name.native());
  // The dots count: "Game.NKit.iso" and "game.nkit" match, "gamenkit.iso" does not.
  return lower.find(".nkit.") != std::string::npos ||
         (lower.size() >= 5 && lower.ends_with(".nkit"));
}

void import_bios_file(const fs::path& file, Library& library, ImportSummary& summary) {
  auto installed = bios::install_bios(file);
  if (!installed) {
    log()->warn("failed to install BIOS {}: {}", text::lossy_utf8(file.native()),
                installed.error().text());
    summary.errors.push_back(fmt::format("{}: {}", name_of(file), installed.error().text()));
    ++summary.skipped;
    return;
  }
  if (library.add_bios(*installed))
    ++summary.bios_files;
  else
    ++summary.skipped;
}

void restore_missing_game(const fs::path& source, const fs::path& data_dir, Library& library,
                          ImportSummary& summary, std::string_view id,
                          std::optional<std::string> fingerprint) {
  // Every early exit goes through here, so a failed restore is counted once. It reaches the log
  // but not the summary's error list.
  const auto fail = [&](const io::Error& error) {
    log()->warn("failed to restore game file {}: {}", text::lossy_utf8(source.native()),
                error.text());
    ++summary.skipped;
  };
  // The id came from library.json; it names a folder, so it must be a plain
  // name before any path is built from it.
  if (!storage::is_safe_game_id(id)) return fail(io::Error(io::ErrorKind::Other, "unsafe game ID"));

  std::optional<fs::path> new_path;
  if (const RomEntry* entry = library.first_game_with_id(id)) {
    const fs::path stored = entry->path;
    // The stored path is written to only if it lies directly in this game's own folder. An entry
    // pointing elsewhere is left untouched on disk and the file is ingested instead.
    const fs::path game_folder = data_dir / "roms" / std::string(id);
    if (stored.has_parent_path() && paths::same_path(stored.parent_path(), game_folder)) {
      struct stat st {};
      const bool exists = ::stat(stored.c_str(), &st) == 0;
      // Only ENOENT proves the place is free. With another error, such as a denied permission, a
      // file may still be there, so the restore stops. errno has to be read before any other call
      // can change it.
      if (!exists && errno != ENOENT) return fail(io::Error::last_os_error());
      if (!exists) {
        auto bundle = storage::rom_bundle_files(source);
        if (!bundle) return fail(bundle.error());
        // A game of several files goes to the ingest below, since this copy would bring over only
        // the one file.
        if (bundle->size() == 1) {
          if (auto copied = storage::copy_file_into(source, stored, NEVER_CANCELLED); !copied)
            return fail(copied.error());
          new_path = stored;
        }
      }
    }
  }
  // Reached when the game has no entry, its path is outside its folder, something already exists
  // there, or the bundle is not a single file.
  if (!new_path) {
    auto ingested = storage::ingest_rom_cancellable(source, data_dir, id, NEVER_CANCELLED);
    if (!ingested) return fail(ingested.error());
    new_path = std::move(*ingested);
  }
  // Done last, so the entry never points to a file that failed to copy.
  library.restore_rom_file(id, std::move(*new_path), std::move(fingerprint));
  ++summary.restored;
}

void import_file(const fs::path& file, Library& library, const fs::path& data_dir,
                 ImportSummary& summary, const ProgressFn& progress, float base,
                 const std::atomic<bool>& cancel) {
  if (!io::regular_file_at(file) || should_skip_import_path(file)) {
    ++summary.skipped;
    return;
  }
  const std::string name = name_of(file);
  // A BIOS name decides before detection, so such a file is never registered as a game.
  if (bios::is_bios_filename(name)) return import_bios_file(file, library, summary);

  auto detected = detection::detect_from_path(file);
  // A detection error and an unknown system end alike: skipped, with no message.
  if (!detected || !*detected) {
    ++summary.skipped;
    return;
  }
  const detection::Detected game = std::move(**detected);

  if (auto finding = signature::check(file)) {
    log()->info("skipping {}: {}", text::lossy_utf8(file.native()), finding->text());
    ++summary.skipped;
    summary.errors.push_back(fmt::format("{} is {}", name, finding->text()));
    return;
  }

  std::string id = id_text(file);
  const std::string label = label_of(file);
  // Captures locals by reference, so it is usable only during this call. Hashing covers the first
  // 85% of what remains above `base`: with base 0.5, a finished hash reports 0.5 + 0.5 * 0.85 =
  // 0.925.
  const storage::Progress on_hash = [&](const std::string& hashed_label, std::uint64_t done,
                                        std::uint64_t total, float fraction) {
    ImportProgress report = ImportProgress::create("Hashing ROM");
    report.detail = archives::format_byte_detail(hashed_label, done, total);
    const float share = std::min(1.0f, std::max(0.0f, fraction));
    report.fraction = clamp_fraction(base + share * ((1.0f - base) * 0.85f));
    if (progress) progress(std::move(report));
  };
  auto fingerprint = storage::content_fingerprint_with_progress(file, on_hash, cancel);
  if (!fingerprint) {
    // A stop by the cancel flag also comes back as an error; testing the flag first keeps it out
    // of the log and the counters.
    if (cancel.load()) return;
    log()->warn("failed to fingerprint {}: {}", text::lossy_utf8(file.native()),
                fingerprint.error().text());
    summary.errors.push_back(fmt::format("{}: {}", name, fingerprint.error().text()));
    ++summary.skipped;
    return;
  }

  if (const RomEntry* same_id = library.first_game_with_id(id)) {
    // An entry without a stored hash cannot be told apart, so it is taken for the same game. If
    // its file is gone, the id stays as it is and the lookup for missing games comes next.
    if (!same_id->content_hash || *same_id->content_hash == *fingerprint) {
      if (io::regular_file_at(same_id->path)) {
        ++summary.duplicates;
        return;
      }
    } else {
      // Another game was imported from this path before: this one is told
      // apart by its content.
      id = *fingerprint;
    }
  }

  // Asked before the content test: a lost game may still have its hash in the library, and the
  // file would then count as a duplicate instead of bringing the game back.
  if (auto missing = library.missing_game_for(id, *fingerprint)) {
    return restore_missing_game(file, data_dir, library, summary, *missing,
                                std::move(*fingerprint));
  }
  if (library.contains_content_hash(*fingerprint, size_of(file))) {
    ++summary.duplicates;
    return;
  }

  if (progress) {
    ImportProgress report = ImportProgress::create("Copying into library").with_detail(label);
    // Sits above the end of hashing: base 0.5 gives 0.96, against 0.925. With base 0.9 the sum is
    // 0.992 and is cut to 0.99.
    report.fraction = clamp_fraction(base + (1.0f - base) * 0.92f);
    progress(std::move(report));
  }
  auto stored = storage::ingest_rom_cancellable(file, data_dir, id, cancel);
  if (!stored) {
    if (cancel.load()) return;
    log()->warn("failed to ingest ROM {}: {}", text::lossy_utf8(file.native()),
                stored.error().text());
    ++summary.skipped;
    return;
  }

  // The entry records the path of the stored copy, not the source, so the game does not depend on
  // the imported file staying where it was.
  RomEntry entry;
  entry.id = std::move(id);
  entry.title = game.title;
  entry.path = std::move(*stored);
  entry.system = game.system;
  entry.content_hash = std::move(*fingerprint);
  library.upsert_rom_entry(std::move(entry));
  ++summary.games;

  if (!summary.notice && looks_like_nkit_dump(file)) summary.notice = std::string(NKIT_NOTICE);
}

}  // namespace rom_manager::import
