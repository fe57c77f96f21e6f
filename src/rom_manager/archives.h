#pragma once

// Recognising ZIP, 7z and RAR archives and unpacking one of them completely
// into a folder, under limits that keep a hostile archive from filling the
// disk (the Budget). Runs on the thread of the import that calls it; the only
// shared state is the cancel flag, read between entries and chunks.
//
// The libraries only read: every entry that is not a folder becomes a regular
// file written by this module (O_NOFOLLOW, 0666 before the umask) holding the
// bytes the reader gives, a symbolic link's target text included. No link,
// device or permission is ever taken from an archive, and names that would
// leave the destination are skipped.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <tl/expected.hpp>

namespace rom_manager::archives {

namespace fs = std::filesystem;

enum class ArchiveFormat : std::uint8_t { Zip = 0, SevenZ = 1, Rar = 2 };

// "zip", "7z" or "rar": the format's label and file extension.
std::string_view label(ArchiveFormat format);

// Why an archive was not unpacked, with the sentence the user reads.
struct ArchiveError {
  enum class Kind : std::uint8_t { Unsupported, ExtractFailed, Refused, Cancelled };
  Kind kind = Kind::ExtractFailed;
  fs::path path;
  // ExtractFailed: the reader's, the system's or a limit's text; Refused: the
  // limit's reason. Empty otherwise.
  std::string message;

  static ArchiveError unsupported(fs::path path);
  static ArchiveError extract_failed(fs::path path, std::string message);
  static ArchiveError refused(fs::path path, std::string reason);
  static ArchiveError cancelled();

  // "unsupported archive format: {}", "failed to extract {}: {}",
  // "{} was not unpacked: {}" (the file name) or "the import was cancelled".
  std::string text() const;
};

using Status = tl::expected<void, ArchiveError>;

// A cancel flag that is never set, for imports that cannot be cancelled.
extern const std::atomic<bool> NEVER_CANCELLED;

// Stage ("Unpacking zip"), detail and a fraction of this archive from 0 to 1
// (none: unchanged). A successful unpacking ends with detail "Done" and 1.0.
using Progress = std::function<void(std::string_view stage, std::string_view detail,
                                    std::optional<float> fraction)>;

// The limits and the tally of one unpacking attempt. Every sum saturates.
struct Budget {
  std::optional<std::string> reason;
  fs::path destination;
  std::uint64_t max_entries = 20000;
  std::uint64_t max_total = 40ull << 30;
  std::uint64_t max_ratio = 1000;
  std::uint64_t ratio_floor = 1ull << 30;
  std::uint64_t free_space_reserve = 2ull << 30;
  std::uint64_t archive_size = 0;
  std::uint64_t entries = 0;
  std::uint64_t written = 0;
  std::uint64_t next_space_check = 0;

  using Check = tl::expected<void, std::string>;

  // Counts one entry; the one past `max_entries` is refused.
  Check entry();
  // Refuses a total above `max_total`, or above `ratio_floor` when it is at
  // least `max_ratio` times the archive's own size.
  Check check_size(std::uint64_t total);
  // Refuses when the destination's file system would keep less than the
  // reserve after `needed` more bytes. A failed query accepts.
  Check check_space(std::uint64_t needed);
  // Counts `n` bytes written: the total limits first, then free space at the
  // first call and after every further 64 MiB.
  Check account(std::uint64_t n);

 private:
  Check refuse(std::string text);
};

// The format named by the file's first bytes; a file that is not a regular
// file, cannot be opened or is too short names none.
std::optional<ArchiveFormat> detect_format_by_magic(const fs::path& path);
// "zip", "7z" or "rar" when the file name's extension is one of them in any
// letter case. Looks only at the name.
std::optional<std::string> archive_extension(const fs::path& path);
// The first bytes' format, else the extension's.
std::optional<ArchiveFormat> detect_format(const fs::path& path);

// "2 KB", "40.00 GB": steps of 1024.
std::string format_bytes(std::uint64_t n);
// "name · 1 MB / 4 MB", "name · 1 MB" or the name alone.
std::string format_byte_detail(std::string_view name, std::uint64_t done, std::uint64_t total);

// Unpacks every entry of the archive below `destination` (empty and existing).
// On failure or cancel what was written stays: the caller removes the folder.
Status extract_as(ArchiveFormat format, const fs::path& archive, const fs::path& destination,
                  Budget& budget, const Progress& progress, const std::atomic<bool>& cancel);
Status extract_zip(const fs::path& archive, const fs::path& destination, Budget& budget,
                   const Progress& progress, const std::atomic<bool>& cancel);
Status extract_sevenz(const fs::path& archive, const fs::path& destination, Budget& budget,
                      const Progress& progress, const std::atomic<bool>& cancel);
Status extract_rar(const fs::path& archive, const fs::path& destination, Budget& budget,
                   const Progress& progress, const std::atomic<bool>& cancel);

// The name an entry is written under, below the destination: none for a name
// with a NUL, a root, or a ".." that climbs above its start ("a/../b" is "b").
std::optional<fs::path> enclosed_name(std::string_view raw);
// True for a name with no root and no ".." part at all.
bool is_plain_relative_name(std::string_view name);

}  // namespace rom_manager::archives
