/*
 * Works out which archive format a file has, sends it to the matching extractor, and supplies the
 * limits and name rules an unpacking needs. Detection trusts the first bytes over the extension.
 * The Budget carries one attempt's tally: entries, bytes written and the point of the next disk
 * space check. Its checks return a refusal as a sentence for the user. Entry names are judged as
 * text alone, without looking at the disk.
 */
#include "rom_manager/archives.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <limits>

#include "io/file.h"
#include "rom_manager/archive_writer.h"
#include "rom_manager/detection.h"
#include "text/utf8.h"

namespace rom_manager::archives {

namespace {

constexpr std::uint64_t MAX_U64 = std::numeric_limits<std::uint64_t>::max();
constexpr std::uint64_t SPACE_CHECK_STEP = 64ull << 20;

// Falls back to the whole path when the last part says nothing to a reader, as with a path ending
// in a slash or in "..".
std::string display_file_name(const fs::path& path) {
  const std::string name = path.filename().native();
  if (name.empty() || name == "." || name == "..") return text::lossy_utf8(path.native());
  return text::lossy_utf8(name);
}

// Opens for reading without blocking on a FIFO or a device and refuses
// anything that is not a regular file.
int open_regular_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return fd;
  struct stat st {};
  // Checks the open descriptor rather than the path, so the file tested is the one later read,
  // even if the path is replaced in between.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

const std::atomic<bool> NEVER_CANCELLED{false};

std::string_view label(ArchiveFormat format) {
  switch (format) {
    case ArchiveFormat::Zip:
      return "zip";
    case ArchiveFormat::SevenZ:
      return "7z";
    case ArchiveFormat::Rar:
      return "rar";
  }
  return "archive";
}

ArchiveError ArchiveError::unsupported(fs::path path) {
  return {Kind::Unsupported, std::move(path), {}};
}
ArchiveError ArchiveError::extract_failed(fs::path path, std::string message) {
  return {Kind::ExtractFailed, std::move(path), std::move(message)};
}
ArchiveError ArchiveError::refused(fs::path path, std::string reason) {
  return {Kind::Refused, std::move(path), std::move(reason)};
}
ArchiveError ArchiveError::cancelled() { return {Kind::Cancelled, {}, {}}; }

std::string ArchiveError::text() const {
  switch (kind) {
    case Kind::Unsupported:
      return fmt::format("unsupported archive format: {}", path.string());
    case Kind::ExtractFailed:
      return fmt::format("failed to extract {}: {}", path.string(), message);
    case Kind::Refused:
      // Shows the file name only, while the two cases above print the whole path.
      return fmt::format("{} was not unpacked: {}", display_file_name(path), message);
    case Kind::Cancelled:
      break;
  }
  return "the import was cancelled";
}

// Keeps the sentence in `reason` as well as in the returned error, so it can still be read from
// the Budget afterwards.
Budget::Check Budget::refuse(std::string text) {
  reason = text;
  return tl::unexpected(std::move(text));
}

Budget::Check Budget::entry() {
  // Counts before comparing: with a limit of 20000, entry 20000 passes and the next one is
  // refused.
  entries = saturating_add(entries, 1);
  if (entries > max_entries) return refuse(fmt::format("it holds more than {} files", max_entries));
  return {};
}

Budget::Check Budget::check_size(std::uint64_t total) {
  if (total > max_total)
    return refuse(fmt::format("it unpacks to more than {}", format_bytes(max_total)));
  if (total <= ratio_floor) return {};
  // Whole-number division, done only above the floor. With the default limits a 2 MiB archive may
  // reach 1536 MiB (quotient 768) but is refused at 2000 MiB (quotient 1000). An `archive_size` of
  // 0 counts as 1, which avoids dividing by zero.
  if (total / std::max<std::uint64_t>(archive_size, 1) >= max_ratio)
    return refuse(fmt::format("it unpacks to more than {} times its own size", max_ratio));
  return {};
}

Budget::Check Budget::check_space(std::uint64_t needed) {
  struct statvfs info {};
  if (::statvfs(destination.c_str(), &info) != 0) return {};
  // The product of block count and block size can exceed 64 bits, so it is formed in 128 and then
  // clamped. A wrapped result could make a huge disk look full.
  const unsigned __int128 bytes =
      static_cast<unsigned __int128>(info.f_bavail) * static_cast<unsigned __int128>(info.f_frsize);
  const std::uint64_t free = bytes > MAX_U64 ? MAX_U64 : static_cast<std::uint64_t>(bytes);
  // The saturating sum keeps a huge `needed` from wrapping round to a small number that would
  // pass.
  if (free < saturating_add(needed, free_space_reserve))
    return refuse(fmt::format("there is not enough free disk space ({} left)", format_bytes(free)));
  return {};
}

Budget::Check Budget::account(std::uint64_t n) {
  // Tests the total as it would become, so a chunk refused for size is never added to `written`.
  if (auto size = check_size(saturating_add(written, n)); !size) return size;
  written = saturating_add(written, n);
  // `next_space_check` starts at 0, so the first call queries the disk. If that call counts 1 MiB,
  // the next query comes once `written` reaches 65 MiB. A refusal leaves the mark where it was, so
  // another call would query again.
  if (written >= next_space_check) {
    if (auto space = check_space(0); !space) return space;
    next_space_check = saturating_add(written, SPACE_CHECK_STEP);
  }
  return {};
}

std::optional<ArchiveFormat> detect_format_by_magic(const fs::path& path) {
  io::Fd fd(open_regular_file(path));
  if (!fd.valid()) return std::nullopt;
  std::array<unsigned char, 8> bytes{};
  const ssize_t n = io::read_retrying(fd.get(), bytes.data(), bytes.size());
  // Covers a failed read too, since a negative count is also below 4.
  if (n < 4) return std::nullopt;
  if (bytes[0] == 'P' && bytes[1] == 'K' && (bytes[2] == 3 || bytes[2] == 5 || bytes[2] == 7))
    return ArchiveFormat::Zip;
  static constexpr std::array<unsigned char, 6> SEVEN_Z = {0x37, 0x7A, 0xBC, 0xAF, 0x27, 0x1C};
  if (n >= 6 && std::equal(SEVEN_Z.begin(), SEVEN_Z.end(), bytes.begin()))
    return ArchiveFormat::SevenZ;
  static constexpr std::array<unsigned char, 6> RAR = {0x52, 0x61, 0x72, 0x21, 0x1A, 0x07};
  // Asks for one byte more than it compares, so a file that ends right after these six bytes is
  // not taken for RAR.
  if (n >= 7 && std::equal(RAR.begin(), RAR.end(), bytes.begin())) return ArchiveFormat::Rar;
  return std::nullopt;
}

std::optional<std::string> archive_extension(const fs::path& path) {
  if (path.filename() == "..") return std::nullopt;
  auto ext = detection::extension_lower(path);
  if (ext && (*ext == "zip" || *ext == "7z" || *ext == "rar")) return ext;
  return std::nullopt;
}

std::optional<ArchiveFormat> detect_format(const fs::path& path) {
  // Contents win over the name: a RAR file called "game.zip" gives Rar. The extension decides when
  // the bytes name no format, so even an unreadable "game.zip" gives Zip.
  if (auto format = detect_format_by_magic(path)) return format;
  auto ext = archive_extension(path);
  if (!ext) return std::nullopt;
  if (*ext == "zip") return ArchiveFormat::Zip;
  if (*ext == "7z") return ArchiveFormat::SevenZ;
  return ArchiveFormat::Rar;
}

// Rounding never moves a value to the next unit: 1536 gives "2 KB", and 1048575 gives "1024 KB"
// rather than "1 MB".
std::string format_bytes(std::uint64_t n) {
  const double value = static_cast<double>(n);
  if (n >= (1ull << 30)) return fmt::format("{:.2f} GB", value / static_cast<double>(1ull << 30));
  if (n >= (1ull << 20)) return fmt::format("{:.0f} MB", value / static_cast<double>(1ull << 20));
  if (n < 1024) return fmt::format("{} B", n);
  return fmt::format("{:.0f} KB", value / 1024.0);
}

std::string format_byte_detail(std::string_view name, std::uint64_t done, std::uint64_t total) {
  // Capped so that the line never shows more done than the total. A total of 0 selects the forms
  // without one.
  if (total > 0)
    return fmt::format("{} \u00b7 {} / {}", name, format_bytes(std::min(done, total)),
                       format_bytes(total));
  if (done > 0) return fmt::format("{} \u00b7 {}", name, format_bytes(done));
  return std::string(name);
}

Status extract_as(ArchiveFormat format, const fs::path& archive, const fs::path& destination,
                  Budget& budget, const Progress& progress, const std::atomic<bool>& cancel) {
  switch (format) {
    case ArchiveFormat::Zip:
      return extract_zip(archive, destination, budget, progress, cancel);
    case ArchiveFormat::SevenZ:
      return extract_sevenz(archive, destination, budget, progress, cancel);
    case ArchiveFormat::Rar:
      return extract_rar(archive, destination, budget, progress, cancel);
  }
  return tl::unexpected(ArchiveError::unsupported(archive));
}

std::optional<fs::path> enclosed_name(std::string_view raw) {
  if (raw.find('\0') != std::string_view::npos) return std::nullopt;
  if (!raw.empty() && raw.front() == '/') return std::nullopt;
  fs::path out;
  std::size_t depth = 0;
  std::size_t start = 0;
  // `<=` lets the last part be handled even when it is empty, as after a trailing slash. An empty
  // name gets one pass and ends as none.
  while (start <= raw.size()) {
    std::size_t end = raw.find('/', start);
    if (end == std::string_view::npos) end = raw.size();
    const std::string_view part = raw.substr(start, end - start);
    if (part == "..") {
      // Depth counts the parts kept so far. "a/../../b" goes to 1, back to 0, and is refused at
      // the second "..".
      if (depth == 0) return std::nullopt;
      --depth;
      out = out.parent_path();
    } else if (!part.empty() && part != ".") {
      ++depth;
      out /= std::string(part);
    }
    start = end + 1;
  }
  // Names such as "." or "a/.." resolve to the destination itself, which cannot be written as an
  // entry.
  if (out.empty()) return std::nullopt;
  return out;
}

bool is_plain_relative_name(std::string_view name) {
  if (name.empty() || name.front() == '/') return false;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    // Compares whole parts, so "a..b" passes, while "a/../b" fails here although enclosed_name
    // turns it into "b".
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace rom_manager::archives
