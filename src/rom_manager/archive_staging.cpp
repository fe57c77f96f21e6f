/*
 * Fills a sibling folder and moves it into place once an unpacker has succeeded. Control runs from
 * extract_within through extract_into_staging to `attempt`, which makes one try with one format
 * and sorts its outcome. The tries share nothing but the folder, so it has to be emptied before
 * each retry. Errors travel back up as values, and extract_within does the clean-up for all of
 * them in one place.
 */
#include "rom_manager/archive_staging.h"

#include <fmt/format.h>

#include <array>
#include <system_error>

#include "logging/logging.h"
#include "rom_manager/storage.h"

CARTVALE_LOG_TARGET("cartvale::rom_manager::archives")

namespace rom_manager::archives {

namespace {

// The formats tried after the detected one fails, in order.
std::array<ArchiveFormat, 2> retry_order(ArchiveFormat detected) {
  switch (detected) {
    case ArchiveFormat::Zip:
      return {ArchiveFormat::SevenZ, ArchiveFormat::Rar};
    case ArchiveFormat::SevenZ:
      return {ArchiveFormat::Rar, ArchiveFormat::Zip};
    case ArchiveFormat::Rar:
      break;
  }
  return {ArchiveFormat::SevenZ, ArchiveFormat::Zip};
}

// Removes whatever is at the ".partial" path (never following a link) and
// creates it again, empty.
tl::expected<void, std::string> fresh_folder(const fs::path& partial) {
  // Files left by an earlier run or by a failed format would otherwise end up among the new ones.
  if (auto removed = storage::remove_tree(partial); !removed)
    return tl::unexpected(removed.error().message);
  std::error_code ec;
  fs::create_directories(partial, ec);
  if (ec) return tl::unexpected(ec.message());
  return {};
}

// Each try gets a Budget of its own, so bytes and entries counted by a failed format do not weigh
// on the next one.
Status attempt(ArchiveFormat format, const fs::path& archive, const fs::path& partial,
               const Progress& progress, const std::atomic<bool>& cancel) {
  Budget budget;
  budget.destination = partial;
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(archive, ec);
  budget.archive_size = ec ? 0 : size;
  Status result = extract_as(format, archive, partial, budget, progress, cancel);
  // The unpackers report a cancel or a broken limit as a plain extraction failure, so both are
  // recognised here, from the flag and from budget.reason, whatever the result says. The flag
  // comes first: a cancel wins over a refusal, and one that arrives just after a complete
  // unpacking still discards it.
  if (cancel.load()) return tl::unexpected(ArchiveError::cancelled());
  if (budget.reason) return tl::unexpected(ArchiveError::refused(archive, *budget.reason));
  return result;
}

// Errors of these two kinds end the tries; after the others the next format gets its turn.
bool is_final(const ArchiveError& error) {
  return error.kind == ArchiveError::Kind::Cancelled || error.kind == ArchiveError::Kind::Refused;
}

}  // namespace

// Appends to the whole name without a separator and without replacing an extension: "game.v1"
// becomes "game.v1.partial". The result stays in the same parent folder, so a rename can move it
// without copying.
fs::path partial_folder(const fs::path& chosen) {
  fs::path partial = chosen;
  partial += ".partial";
  return partial;
}

Status extract_into_staging(const fs::path& archive, const fs::path& partial,
                            const Progress& progress, const std::atomic<bool>& cancel) {
  const std::optional<ArchiveFormat> detected = detect_format(archive);
  if (!detected) return tl::unexpected(ArchiveError::unsupported(archive));

  Status result = attempt(*detected, archive, partial, progress, cancel);
  if (result || is_final(result.error())) return result;
  for (ArchiveFormat format : retry_order(*detected)) {
    if (auto emptied = fresh_folder(partial); !emptied)
      return tl::unexpected(ArchiveError::extract_failed(archive, emptied.error()));
    Status retried = attempt(format, archive, partial, progress, cancel);
    if (retried) {
      log()->info("extracted {} as {} (filename suggested {})", archive.string(), label(format),
                  label(*detected));
      return retried;
    }
    result = std::move(retried);
    if (is_final(result.error())) return result;
  }

  ArchiveError error = std::move(result.error());
  if (error.kind != ArchiveError::Kind::ExtractFailed) return tl::unexpected(std::move(error));
  error.path = archive;
  const std::optional<ArchiveFormat> contents = detect_format_by_magic(archive);
  const std::optional<std::string> extension = archive_extension(archive);
  // The renaming hint needs recognised contents and an extension that differs from their label. If
  // either is missing, or the two agree, the message names the detected format only.
  if (contents && extension && *extension != label(*contents)) {
    error.message = fmt::format("{} (file extension is .{} but contents look like {}; try renaming to .{})",
                                error.message, *extension, label(*contents), label(*contents));
  } else {
    error.message = fmt::format("{} (tried as {})", error.message, label(*detected));
  }
  return tl::unexpected(std::move(error));
}

Status extract_within(const fs::path& archive, const fs::path& chosen, const Progress& progress,
                      const std::atomic<bool>& cancel) {
  const fs::path partial = partial_folder(chosen);
  // Wrapped in a lambda so that every early return passes through the single clean-up below.
  auto unpacked = [&]() -> Status {
    if (auto emptied = fresh_folder(partial); !emptied)
      return tl::unexpected(ArchiveError::extract_failed(archive, emptied.error()));
    if (Status status = extract_into_staging(archive, partial, progress, cancel); !status)
      return status;
    std::error_code ec;
    // Looked up without following links, so a dangling link counts as taken too. The test has to
    // come before the rename, because POSIX rename silently replaces an empty folder.
    const bool taken = fs::exists(fs::symlink_status(chosen, ec));
    // A missing path may leave its own code in ec; that is the wanted case here, not a failure.
    if (ec && ec != std::errc::no_such_file_or_directory)
      return tl::unexpected(ArchiveError::extract_failed(archive, ec.message()));
    if (taken)
      return tl::unexpected(ArchiveError::extract_failed(archive, "archive folder already in use"));
    fs::rename(partial, chosen, ec);
    if (ec) return tl::unexpected(ArchiveError::extract_failed(archive, ec.message()));
    return {};
  }();
  // A failed or cancelled attempt leaves nothing behind; a failure to remove
  // it is harmless, since the next unpacking of this archive empties it.
  if (!unpacked) (void)storage::remove_tree(partial);
  return unpacked;
}

}  // namespace rom_manager::archives
