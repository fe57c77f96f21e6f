/*
 * Names the system of a game file by its extension first, then by small reads of its content.
 * detect_from_path hands .bin, .cue and .iso files to their own tests, takes the system of any
 * extension the profile table knows, and leaves the rest to detect_by_header. The content tests
 * get their bytes through ReadOnlyFile, mostly by way of read_prefix. Results have three outcomes,
 * an error, an empty optional for "not recognised" and a system, so callers test the outer result
 * before the inner one. The CUE functions share one parser, cue_referenced_files, and one link
 * check, resolves_inside.
 */
#include "rom_manager/detection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "io/file.h"
#include "io/file_status.h"
#include "paths/paths.h"
#include "rom_manager/profile.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rom_manager::detection {

namespace {

// This marker and the Dreamcast one are 15 bytes long, the length that the size checks in
// buffer_has_marker_at_sector_starts count on.
constexpr std::string_view SATURN_MARKER = "SEGA SEGASATURN";
constexpr std::string_view DREAMCAST_MARKER = "SEGA SEGAKATANA";
// Any hit gives the same answer, so the order within this list does not matter.
constexpr std::array<std::string_view, 5> PLAYSTATION_MARKERS = {
    "PLAYSTATION", "Sony Computer Entertainment", "BOOT = cdrom", "BOOT=cdrom", "cdrom:",
};
constexpr std::string_view PSP_MARKER = "PSP_GAME";

constexpr std::size_t HEADER_PROBE_BYTES = 16;
// Covers 0x000 to 0x10F, enough for the four bytes that detect_bin compares at 0x100.
constexpr std::size_t CARTRIDGE_PROBE_BYTES = 272;
constexpr std::size_t RAW_CD_PROBE_BYTES = 256 * 1024;
constexpr std::uint64_t PSP_PROBE_BYTES = 8 * 1024 * 1024;
// Sector 16 of 2048-byte sectors (16 * 2048 = 0x8000), where ISO 9660 puts its first volume
// descriptor.
constexpr std::uint64_t ISO9660_DESCRIPTOR_OFFSET = 0x8000;
constexpr std::uint64_t MIN_RAW_CD_IMAGE_BYTES = 1024 * 1024;

// A read-only descriptor of a regular file, closed on every path out of a
// test. A FIFO or device handed in as a game file is refused at the open.
class ReadOnlyFile {
 public:
  static io::Result<ReadOnlyFile> open(const fs::path& path) {
    auto fd = io::open_regular_file(path);
    if (!fd) return io::fail(std::move(fd.error()));
    return ReadOnlyFile(std::move(*fd));
  }

  // Seeking past the end of a regular file succeeds, so a file that is too short shows up as an
  // empty read afterwards, not as an error here.
  io::Status seek(std::uint64_t offset) {
    if (::lseek(fd_.get(), static_cast<off_t>(offset), SEEK_SET) < 0) {
      return io::fail(io::Error::last_os_error());
    }
    return {};
  }

  io::Result<std::uint64_t> size() const {
    struct stat st {};
    if (::fstat(fd_.get(), &st) != 0) return io::fail(io::Error::last_os_error());
    return static_cast<std::uint64_t>(st.st_size);
  }

  // Up to `max_bytes` from the current position; fewer only at the end of the
  // file. A short read from a slow file system does not cut the probe short.
  io::Result<std::vector<std::uint8_t>> read_up_to(std::size_t max_bytes) {
    // The whole buffer is allocated before the first read, so `max_bytes` has to be a bounded
    // figure and not a size taken unchecked from a file.
    std::vector<std::uint8_t> bytes(max_bytes, 0);
    std::size_t filled = 0;
    while (filled < max_bytes) {
      const ssize_t got = io::read_retrying(fd_.get(), bytes.data() + filled, max_bytes - filled);
      if (got < 0) return io::fail(io::Error::last_os_error());
      // Zero means end of file; the resize below then drops the unfilled zero bytes, which a
      // search would otherwise see as content.
      if (got == 0) break;
      filled += static_cast<std::size_t>(got);
    }
    bytes.resize(filled);
    return bytes;
  }

 private:
  explicit ReadOnlyFile(io::Fd fd) : fd_(std::move(fd)) {}
  io::Fd fd_;
};

// The view is built with an explicit length, so zero bytes in binary data do not end the search
// early.
bool contains(std::span<const std::uint8_t> bytes, std::string_view needle) {
  if (needle.size() > bytes.size()) return false;
  const std::string_view haystack(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  return haystack.find(needle) != std::string_view::npos;
}

// The length test must stay in front: it is what keeps the comparison from reading past a short
// buffer. The sum cannot wrap for the small fixed offsets used here.
bool bytes_at(std::span<const std::uint8_t> bytes, std::size_t offset,
              std::span<const std::uint8_t> expected) {
  return offset + expected.size() <= bytes.size() &&
         std::equal(expected.begin(), expected.end(), bytes.begin() + offset);
}

bool text_at(std::span<const std::uint8_t> bytes, std::size_t offset, std::string_view expected) {
  return offset + expected.size() <= bytes.size() &&
         std::memcmp(bytes.data() + offset, expected.data(), expected.size()) == 0;
}

constexpr std::array<std::uint8_t, 4> INES_MAGIC = {0x4E, 0x45, 0x53, 0x1A};
constexpr std::array<std::uint8_t, 4> ELF_MAGIC = {0x7F, 0x45, 0x4C, 0x46};
constexpr std::array<std::uint8_t, 4> GAMECUBE_DISC_MAGIC = {0xC2, 0x33, 0x9F, 0x3D};
constexpr std::array<std::uint8_t, 4> WII_DISC_MAGIC = {0x5D, 0x1C, 0x9E, 0xA3};

io::Error invalid_cue_name() { return {io::ErrorKind::InvalidData, "invalid CUE track name"}; }

// A FILE name that stays inside the sheet's folder when joined to it. A NUL
// would cut the name short for every system call while the checks here and
// the caller saw all of it.
bool is_acceptable_cue_name(std::string_view name) {
  // The explicit length 2 keeps the NUL in the set of refused characters; built from the bare
  // literal, the view would stop before it. A colon anywhere refuses names such as "C:\GAME.BIN".
  if (name.empty() || name.find_first_of(std::string_view(":\0", 2)) != std::string_view::npos)
    return false;
  std::size_t start = 0;
  while (true) {
    // Both slashes separate parts, so "..\x" is refused like "../x". A leading, doubled or
    // trailing separator leaves an empty part: "/a" fails on its first part, "a/" on its last.
    const std::size_t end = name.find_first_of("/\\", start);
    // Without a further separator `end` is npos, and substr clamps the huge count to the rest of
    // the name.
    const std::string_view part = name.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

// The file name of a FILE line, none for any other line.
io::Result<std::optional<std::string>> cue_file_name(std::string_view line) {
  const std::size_t space = text::find_whitespace(line);
  // The caller trims the line first, so a lone "FILE" has no whitespace left and counts as some
  // other line, not as an invalid name.
  if (space == std::string_view::npos) return std::nullopt;
  if (!text::eq_ignore_ascii_case(line.substr(0, space), "FILE")) return std::nullopt;
  const std::string_view rest = text::trim_whitespace_start(line.substr(space));
  std::string_view name;
  if (!rest.empty() && rest.front() == '"') {
    // The search starts at 1 to skip the opening quote. For `"Game (Track 1).bin" BINARY` the
    // closing quote is at 19, and the 18 characters between form the name, spaces included.
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return io::fail(invalid_cue_name());
    name = rest.substr(1, close - 1);
  } else {
    // An unquoted name ends at the next whitespace, so `GAME.BIN BINARY` gives GAME.BIN; with no
    // whitespace the npos count takes all of the rest.
    name = rest.substr(0, text::find_whitespace(rest));
  }
  if (!is_acceptable_cue_name(name)) return io::fail(invalid_cue_name());
  return std::string(name);
}

// from_chars does not accept a leading '+', so it is removed by hand. Parsing must use up all the
// text: "12a" stops early and gives none, and "4294967296" is out of range for 32 unsigned bits.
template <typename Int>
std::optional<Int> parse_decimal(std::string_view digits) {
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    // from_chars takes a '-' of its own: a "+-1" must not slip through.
    if (!digits.empty() && digits.front() == '-') return std::nullopt;
  }
  if (digits.empty()) return std::nullopt;
  Int value{};
  const char* end = digits.data() + digits.size();
  const auto [at, error] = std::from_chars(digits.data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

}  // namespace

io::Error not_utf8_error() {
  return {io::ErrorKind::InvalidData, "stream did not contain valid UTF-8"};
}

// Even "-0" is none here, while parse_i32 reads it as 0.
std::optional<std::uint32_t> parse_u32(std::string_view digits) {
  if (!digits.empty() && digits.front() == '-') return std::nullopt;
  return parse_decimal<std::uint32_t>(digits);
}

std::optional<std::int32_t> parse_i32(std::string_view digits) {
  return parse_decimal<std::int32_t>(digits);
}

// An offset beyond the end gives an empty vector rather than an error, so callers must check the
// returned size before they index into it.
io::Result<std::vector<std::uint8_t>> read_prefix(const fs::path& path, std::uint64_t offset,
                                                  std::size_t max_bytes) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return io::fail(file.error());
  if (offset != 0) {
    if (auto seeked = file->seek(offset); !seeked) return io::fail(seeked.error());
  }
  return file->read_up_to(max_bytes);
}

std::optional<std::string> extension_lower(const fs::path& path) {
  const std::string name = path.filename().native();
  const auto extension = profile::file_extension(name);
  // A non-UTF-8 extension counts as no extension, which sends the file to the header test in
  // detect_from_path.
  if (!extension || !text::is_valid_utf8(*extension)) return std::nullopt;
  return text::ascii_lowercase(*extension);
}

// Only the last dot splits: "a.b.bin" gives "a.b". A name whose only dot comes first, such as
// ".cue", is returned whole.
std::string file_stem(const fs::path& path) {
  const std::string name = path.filename().native();
  const std::size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

std::string title_from_path(const fs::path& path) {
  std::string stem = file_stem(path);
  if (!text::is_valid_utf8(stem)) return "Untitled";
  return stem;
}

// Going through file_stem keeps this in step with extension_lower: "Game v1.1.bin" with "cue"
// becomes "Game v1.1.cue", and a name without an extension gains one.
fs::path with_extension(const fs::path& path, std::string_view ext) {
  fs::path result = path;
  result.replace_filename(file_stem(path) + "." + std::string(ext));
  return result;
}

// canonical needs the path to exist, so a missing file is an error here and not a plain false. The
// sheet functions test is_regular_file first for that reason.
io::Result<bool> resolves_inside(const fs::path& canonical_folder, const fs::path& path) {
  std::error_code ec;
  const fs::path resolved = fs::canonical(path, ec);
  if (ec) return io::fail(io::Error::from_error_code(ec));
  return paths::starts_with(resolved, canonical_folder);
}

bool is_regular_file(const fs::path& path) { return io::regular_file_at(path); }

bool buffer_has_marker_at_sector_starts(std::span<const std::uint8_t> bytes,
                                        std::string_view marker) {
  // Shorter than one marker, so no position can match.
  if (bytes.size() < 15) return false;
  const auto probe = [&](std::size_t sector, std::size_t skip) {
    for (std::size_t s = 0; s < 8; ++s) {
      const std::size_t offset = s * sector + skip;
      // Later sectors start further in, so once the marker does not fit at one of them it cannot
      // fit at the next.
      if (offset + marker.size() > bytes.size()) return false;
      if (text_at(bytes, offset, marker)) return true;
    }
    return false;
  };
  // 31 is the 16 skipped bytes plus a 15-byte marker. In a raw 2352-byte sector the data follows
  // 12 sync and 4 header bytes, so sector 1 is probed at 2352 + 16 = 2368.
  const bool room_past_header = bytes.size() >= 31;
  return probe(2048, 0) || (room_past_header && probe(2048, 16)) || probe(2352, 0) ||
         (room_past_header && probe(2352, 16));
}

// The order decides for an image holding several markers: Saturn wins over Dreamcast, and both win
// over PlayStation. A file shorter than the probe is searched as far as it goes.
io::Result<std::optional<System>> sniff_raw_cd_system(const fs::path& path) {
  auto bytes = read_prefix(path, 0, RAW_CD_PROBE_BYTES);
  if (!bytes) return io::fail(bytes.error());
  // The sector-start probes are a fast path; the anywhere search decides.
  if (buffer_has_marker_at_sector_starts(*bytes, SATURN_MARKER) ||
      contains(*bytes, SATURN_MARKER)) {
    return System::SegaSaturn;
  }
  if (buffer_has_marker_at_sector_starts(*bytes, DREAMCAST_MARKER) ||
      contains(*bytes, DREAMCAST_MARKER)) {
    return System::Dreamcast;
  }
  for (std::string_view marker : PLAYSTATION_MARKERS) {
    if (contains(*bytes, marker)) return System::PlayStation;
  }
  return std::nullopt;
}

io::Result<std::vector<std::string>> cue_referenced_files(const fs::path& cue_path) {
  // One byte past the cap tells an oversized sheet from one exactly at it
  // without trusting a size that can change between the stat and the read.
  auto bytes = read_prefix(cue_path, 0, MAX_CUE_SHEET_BYTES + 1);
  if (!bytes) return io::fail(bytes.error());
  if (bytes->size() > MAX_CUE_SHEET_BYTES) {
    return io::fail(io::ErrorKind::InvalidData, "CUE sheet too large");
  }
  const std::string_view sheet(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  // The whole sheet is checked before any line is parsed, so invalid text in an unrelated line, a
  // title for instance, fails it too.
  if (!text::is_valid_utf8(sheet)) return io::fail(not_utf8_error());

  std::vector<std::string> names;
  std::size_t start = 0;
  // With `<=` the text after the final line feed is still visited, as an empty line that yields no
  // name. `start` then becomes size + 1 and ends the loop.
  while (start <= sheet.size()) {
    const std::size_t end = std::min(sheet.find('\n', start), sheet.size());
    std::string_view line = sheet.substr(start, end - start);
    if (end < sheet.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    auto name = cue_file_name(text::trim_whitespace(line));
    // One bad FILE line fails the whole sheet; names gathered before it are dropped.
    if (!name) return io::fail(name.error());
    if (*name) names.push_back(std::move(**name));
    start = end + 1;
  }
  return names;
}

// All or nothing: the first track that is missing or lies outside the folder ends the call, so a
// caller never gets a partial list.
io::Result<std::vector<fs::path>> cue_track_paths(const fs::path& cue_path) {
  const fs::path folder = cue_path.parent_path();
  if (folder.empty()) return io::fail(io::ErrorKind::InvalidInput, "missing parent");
  auto names = cue_referenced_files(cue_path);
  if (!names) return io::fail(names.error());
  std::vector<fs::path> tracks;
  if (names->empty()) return tracks;
  std::error_code ec;
  // Resolved once, since each track is compared with the same folder. The folder itself may be
  // reached through a link without its tracks being refused.
  const fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return io::fail(io::Error::from_error_code(ec));
  for (const std::string& name : *names) {
    fs::path track = folder / name;
    // This test comes before resolves_inside, which would fail on a missing file with a system
    // error that does not name the track.
    if (!detection::is_regular_file(track)) {
      return io::fail(io::ErrorKind::NotFound, "missing track " + name);
    }
    auto inside = resolves_inside(canonical_folder, track);
    if (!inside) return io::fail(inside.error());
    if (!*inside) return io::fail(invalid_cue_name());
    // The joined path is kept, not the resolved one, so a track that is a link inside the folder
    // keeps the name the sheet gives it.
    tracks.push_back(std::move(track));
  }
  return tracks;
}

// More lenient than cue_track_paths: a missing track is skipped and a sheet path without a folder
// gives none, since one readable track is enough to name the system.
io::Result<std::optional<System>> sniff_cue_system(const fs::path& cue_path) {
  const fs::path folder = cue_path.parent_path();
  if (folder.empty()) return std::nullopt;
  auto names = cue_referenced_files(cue_path);
  if (!names) return io::fail(names.error());
  std::optional<fs::path> canonical_folder;
  for (const std::string& name : *names) {
    const fs::path track = folder / name;
    if (!detection::is_regular_file(track)) continue;
    // The folder is resolved on the first track that exists and reused for later ones, so a sheet
    // whose tracks are all missing does not touch it.
    if (!canonical_folder) {
      std::error_code ec;
      canonical_folder = fs::canonical(folder, ec);
      if (ec) return io::fail(io::Error::from_error_code(ec));
    }
    // A link leading out of the game's folder is refused here too, so that
    // detection and the managed copy agree on what the sheet may name.
    auto inside = resolves_inside(*canonical_folder, track);
    if (!inside) return io::fail(inside.error());
    if (!*inside) return io::fail(invalid_cue_name());
    auto system = sniff_raw_cd_system(track);
    if (!system) return io::fail(system.error());
    if (*system) return *system;
  }
  return std::nullopt;
}

io::Result<bool> looks_like_psp_iso(const fs::path& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return io::fail(file.error());
  auto size = file->size();
  if (!size) return io::fail(size.error());
  if (*size < PSP_MARKER.size()) return false;
  // Taking the smaller of file size and cap keeps a small file from costing an 8 MiB buffer.
  auto bytes = file->read_up_to(static_cast<std::size_t>(std::min(*size, PSP_PROBE_BYTES)));
  if (!bytes) return io::fail(bytes.error());
  return contains(*bytes, PSP_MARKER);
}

io::Result<bool> looks_like_raw_cd_image(const fs::path& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return io::fail(io::Error::last_os_error());
  const auto size = static_cast<std::uint64_t>(st.st_size);
  // The smallest sizes that pass are 512 * 2048 = 1048576 and 446 * 2352 = 1048992 bytes. Size is
  // the only evidence, so this is a hint for use after the content tests.
  return size >= MIN_RAW_CD_IMAGE_BYTES && (size % 2048 == 0 || size % 2352 == 0);
}

bool has_cue_sidecar(const fs::path& path) {
  return detection::is_regular_file(with_extension(path, "cue"));
}

io::Result<std::optional<System>> detect_by_header(const fs::path& path) {
  auto bytes = read_prefix(path, 0, HEADER_PROBE_BYTES);
  if (!bytes) return io::fail(bytes.error());
  // The magics are four bytes long, and the first-byte test below relies on this check for a
  // non-empty buffer.
  if (bytes->size() < 4) return std::nullopt;
  if (bytes_at(*bytes, 0, INES_MAGIC)) return System::Nes;
  if (bytes_at(*bytes, 0, ELF_MAGIC)) return System::Wii;
  // Kept on purpose although big-endian N64 images start with 0x80 too: raw
  // headerless NES dumps commonly begin with that byte.
  if ((*bytes)[0] == 0x80) return System::Nes;
  return std::nullopt;
}

namespace {

// Runs from strong evidence to weak: disc markers in the file, its sheet's tracks, cartridge text,
// the mere presence of a sheet, the header, and last the size. Moving a weak test up would let it
// hide a stronger one.
io::Result<std::optional<System>> detect_bin(const fs::path& path) {
  auto raw = sniff_raw_cd_system(path);
  // Returns on an error as well as on a found system; only a clean "nothing found" goes on. The
  // sheet test below does the same, so a malformed sheet fails its .bin too.
  if (!raw || *raw) return raw;

  const fs::path sheet = with_extension(path, "cue");
  if (detection::is_regular_file(sheet)) {
    auto from_sheet = sniff_cue_system(sheet);
    if (!from_sheet || *from_sheet) return from_sheet;
  }

  auto cartridge = read_prefix(path, 0, CARTRIDGE_PROBE_BYTES);
  if (!cartridge) return io::fail(cartridge.error());
  // 260 is 0x100 plus the four bytes of "SEGA".
  if (cartridge->size() >= 260 && text_at(*cartridge, 0x100, "SEGA")) return System::MegaDrive;

  // A sheet exists but told nothing: CUE/BIN pairs are mostly PlayStation.
  if (has_cue_sidecar(path)) return System::PlayStation;

  auto header = detect_by_header(path);
  if (!header) return io::fail(header.error());
  // Only Nes is taken from the header test; an ELF match is passed over and the size test decides.
  if (*header == System::Nes) return System::Nes;

  auto raw_image = looks_like_raw_cd_image(path);
  if (!raw_image) return io::fail(raw_image.error());
  if (*raw_image) return System::PlayStation;
  return std::nullopt;
}

io::Result<std::optional<System>> detect_iso(const fs::path& path) {
  auto file = ReadOnlyFile::open(path);
  if (!file) return io::fail(file.error());
  auto head = file->read_up_to(32);
  if (!head) return io::fail(head.error());
  if (head->size() < 4) return std::nullopt;
  // The two magics sit at 0x1C to 0x1F and 0x18 to 0x1B, so they need 32 and 28 bytes.
  if (head->size() >= 32 && bytes_at(*head, 0x1C, GAMECUBE_DISC_MAGIC)) return System::GameCube;
  if (head->size() >= 28 && bytes_at(*head, 0x18, WII_DISC_MAGIC)) return System::Wii;

  bool iso9660 = false;
  // A file that cannot seek simply has no descriptor to look at.
  if (file->seek(ISO9660_DESCRIPTOR_OFFSET)) {
    auto descriptor = file->read_up_to(8);
    if (!descriptor) return io::fail(descriptor.error());
    // The descriptor starts with a type byte and the identifier fills bytes 1 to 5, hence at least
    // 6 bytes.
    iso9660 = descriptor->size() >= 6 && text_at(*descriptor, 1, "CD001");
  }
  // Must come before the ISO 9660 answer, because PSP discs carry that file system too and would
  // be taken for PlayStation. It opens the file anew, so the position left by the seek does not
  // matter.
  auto psp = looks_like_psp_iso(path);
  if (!psp) return io::fail(psp.error());
  if (*psp) return System::Psp;
  if (iso9660) return System::PlayStation;
  return std::nullopt;
}

}  // namespace

io::Result<std::optional<Detected>> detect_from_path(const fs::path& path) {
  std::string title = title_from_path(path);
  const std::optional<std::string> extension = extension_lower(path);

  io::Result<std::optional<System>> system = std::optional<System>();
  // An empty optional equals none of these texts, so a file without an extension falls through to
  // the header test.
  if (extension == "bin") {
    system = detect_bin(path);
  } else if (extension == "cue") {
    system = sniff_cue_system(path);
    // A readable sheet that names no system counts as PlayStation; an error is left as it is and
    // returned below.
    if (system && !*system) system = System::PlayStation;
  } else if (extension == "iso") {
    system = detect_iso(path);
  } else if (const profile::SystemProfile* record =
                 extension ? profile::profile_for_extension(*extension) : nullptr) {
    // The extension alone decides here, without opening the file, so a missing or unreadable file
    // is still reported as detected.
    system = record->system;
  } else {
    system = detect_by_header(path);
  }

  if (!system) return io::fail(system.error());
  if (!*system) return std::nullopt;
  return Detected{std::move(title), **system};
}

}  // namespace rom_manager::detection
