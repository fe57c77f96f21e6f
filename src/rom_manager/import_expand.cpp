/*
 * Flattens the inputs into one list of files, unpacking archives on the way. Each archive gets a
 * staging folder whose name is free on disk and not claimed by any game; folders that were filled
 * are returned, so that the caller can hand them to the clean-up once the games are settled. The
 * clean-up deletes those that hold no game. A failed archive leaves a message and the run goes on,
 * while a cancel ends the loop with what was gathered.
 */
#include "rom_manager/import_expand.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <system_error>

#include "logging/logging.h"
#include "paths/paths.h"
#include "rom_manager/archive_staging.h"
#include "rom_manager/archives.h"
#include "rom_manager/game_id.h"
#include "rom_manager/import_paths.h"
#include "rom_manager/storage.h"
#include "text/unicode.h"
#include "text/utf8.h"

CARTVALE_LOG_TARGET("cartvale::rom_manager::import")

namespace rom_manager::import {

namespace archives = rom_manager::archives;

namespace {

// A file name holds at most 255 bytes. The staging name adds "-" and 8 hex
// digits, a "-n" suffix (room for ten digits) and ".partial" to the cleaned
// stem; without a cap a long archive name could never be unpacked.
constexpr std::size_t NAME_MAX_BYTES = 255;
// Works out to 255 - 9 - 11 - 8 = 227 bytes.
constexpr std::size_t CLEANED_MAX_BYTES =
    NAME_MAX_BYTES - (1 + 8) - (1 + 10) - std::string_view(".partial").size();

// Cuts at the last dot only: "game.tar.gz" gives "game.tar", and a name whose only dot comes
// first, such as ".zip", stays whole.
std::string archive_stem(const fs::path& archive) {
  const std::string name = archive.filename().native();
  if (name == "..") return name;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

// Cuts valid UTF-8 to at most `max` bytes without splitting a character.
std::string cut_at_boundary(std::string text, std::size_t max) {
  // Steps back while the byte at the cut is a UTF-8 continuation byte. A two-byte character cut at
  // max = 1 has such a byte at index 1, so the cut falls to 0 and the character goes entirely.
  if (text.size() <= max) return text;
  std::size_t cut = max;
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  text.resize(cut);
  return text;
}

std::string cleaned_name(const fs::path& archive) {
  // Converted to valid UTF-8 before the cut, which depends on it. The replaced characters are
  // single ASCII bytes, so swapping them cannot damage a longer character.
  const std::string lossy = text::lossy_utf8(archive_stem(archive));
  std::string cleaned(text::trim_whitespace(lossy));
  if (cleaned.empty()) cleaned = "archive";
  for (char& c : cleaned)
    if (std::string_view("\"*/:<>?\\|").find(c) != std::string_view::npos) c = '_';
  return cut_at_boundary(std::move(cleaned), CLEANED_MAX_BYTES);
}

bool holds_a_game(const fs::path& folder, const std::vector<RomEntry>& games) {
  return std::any_of(games.begin(), games.end(),
                     [&](const RomEntry& game) { return paths::starts_with(game.path, folder); });
}

// Either a known extension or the leading bytes are enough, so an archive with an unusual name is
// still unpacked.
bool is_archive_input(const fs::path& input) {
  return archives::archive_extension(input) || archives::detect_format_by_magic(input);
}

std::string archive_display_name(const fs::path& archive) {
  const std::string name = archive.filename().native();
  return !name.empty() && text::is_valid_utf8(name) ? name : "archive";
}

}  // namespace

std::string staging_base_name(const fs::path& archive) {
  // Keeps the low 32 bits of the path hash, padded to eight digits, so that archives with the same
  // name from different folders usually get different staging names.
  const auto id = static_cast<std::uint32_t>(hash_path(archive) & 0xFFFFFFFFu);
  return fmt::format("{}-{:08x}", cleaned_name(archive), id);
}

fs::path choose_staging_folder(const fs::path& staging_root, const fs::path& archive,
                               const std::vector<RomEntry>& games) {
  const std::string base = staging_base_name(archive);
  for (std::size_t n = 1;; ++n) {
    // The candidates run base, base-2, base-3 and so on.
    const fs::path candidate = staging_root / (n == 1 ? base : fmt::format("{}-{}", base, n));
    // A folder that is gone but still named by a game's path is passed over too, or the new files
    // would land under that game's entry.
    std::error_code ec;
    // A broken link counts as nothing: status follows links.
    if (!fs::exists(fs::status(candidate, ec)) && !holds_a_game(candidate, games)) return candidate;
  }
}

ExpandedInputs expand_inputs_with_progress(const std::vector<fs::path>& inputs,
                                           const fs::path& staging_root,
                                           const std::vector<RomEntry>& games,
                                           const std::atomic<bool>& cancel,
                                           const ProgressFn& progress) {
  ExpandedInputs out;
  // BIOS archives count here although they are not unpacked.
  const std::size_t m = std::max<std::size_t>(
      1, static_cast<std::size_t>(std::count_if(inputs.begin(), inputs.end(), is_archive_input)));
  std::size_t k = 0;
  for (const fs::path& input : inputs) {
    if (cancel.load()) break;
    // BIOS archives take the plain file route and reach the classification packed. An input that
    // is neither a regular file nor a folder is dropped here without a count.
    if (is_bios_archive(input) || !is_archive_input(input)) {
      std::error_code ec;
      const fs::file_status status = fs::status(input, ec);
      if (fs::is_regular_file(status))
        out.files.push_back(input);
      else if (fs::is_directory(status))
        collect_files(input, 0, out.files);
      continue;
    }

    const std::optional<archives::ArchiveFormat> format = archives::detect_format(input);
    const std::string stage =
        fmt::format("Unpacking {}", format ? archives::label(*format) : std::string_view("archive"));
    // Unpacking covers 0.05 to 0.60 of the run, in equal shares per archive. With m = 2, the
    // second archive (k = 1) starts at 0.05 + 0.5 * 0.55 = 0.325.
    const float base = std::clamp(
        0.05f + static_cast<float>(k) / static_cast<float>(m) * 0.55f, 0.0f, 1.0f);
    ImportProgress start = ImportProgress::create(stage).with_detail(archive_display_name(input));
    start.fraction = base;
    progress(std::move(start));

    const fs::path chosen = choose_staging_folder(staging_root, input, games);
    float last = base;
    const archives::Progress adapter = [&](std::string_view stage_text, std::string_view detail,
                                           std::optional<float> fraction) {
      // Scales the archive's own fraction into its share: half of the second of two archives gives
      // 0.325 + 0.5 * 0.55 / 2 = 0.4625. A report without a fraction repeats the last value, so
      // the bar holds its place.
      if (fraction) last = base + *fraction * 0.55f / static_cast<float>(m);
      ImportProgress report = ImportProgress::create(std::string(stage_text))
                                  .with_detail(std::string(detail));
      report.fraction = last;
      progress(std::move(report));
    };
    archives::Status result = archives::extract_within(input, chosen, adapter, cancel);
    // Advances for failed archives too, so the next one starts at its own share.
    ++k;
    if (result) {
      ++out.archives;
      collect_files(chosen, 0, out.files);
      out.staging_dirs.push_back(chosen);
      continue;
    }
    // A cancel is not a failure: it is not logged and sets no message.
    if (result.error().kind == archives::ArchiveError::Kind::Cancelled) break;
    const std::string text = result.error().text();
    log()->warn("failed to extract archive {}: {}", input.string(), text);
    // Each failure overwrites the one before, so the caller sees the last message. The other
    // inputs are still processed.
    out.message = text;
  }
  return out;
}

void remove_unused_unpacked_dirs(const std::vector<fs::path>& staging_dirs,
                                 const std::vector<RomEntry>& games, const fs::path& staging_root) {
  for (const fs::path& folder : staging_dirs) {
    // Games may run from their unpacked files, so a folder that contains any game's path stays.
    if (holds_a_game(folder, games)) continue;
    // Only a folder directly inside the staging root is ever deleted.
    const auto below = paths::plain_parts_below(folder, staging_root);
    if (!below || below->size() != 1) {
      log()->warn("could not remove {}: not a staging folder", folder.string());
      continue;
    }
    // A folder that cannot be removed is logged and the loop moves on to the next.
    if (auto removed = storage::remove_tree(folder); !removed)
      log()->warn("could not remove {}: {}", folder.string(), removed.error().message);
  }
}

}  // namespace rom_manager::import
