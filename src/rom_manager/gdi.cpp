/*
 * Reads a Dreamcast GDI sheet strictly: one departure from the expected layout rejects the whole
 * sheet. file_names checks the text alone and returns the names as written. tracks builds on it
 * and also demands that the files exist and stay inside the sheet's folder, while sidecars only
 * joins names to folders and skips sheets it cannot read.
 */
#include "rom_manager/gdi.h"

#include <array>
#include <optional>
#include <string_view>

#include "paths/paths.h"
#include "rom_manager/detection.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rom_manager::gdi {

namespace {

// parse_track fixes the type of each of the first three tracks, so a shorter list cannot be
// complete.
constexpr std::uint32_t MIN_TRACKS = 3;
constexpr std::uint32_t MAX_TRACKS = 99;
// The high-density area, where a Dreamcast disc's data track begins.
constexpr std::uint32_t HIGH_DENSITY_START_SECTOR = 45000;
constexpr std::uint32_t TYPE_AUDIO = 0;
constexpr std::uint32_t TYPE_DATA = 4;
constexpr std::array<std::string_view, 5> TRACK_EXTENSIONS = {"bin", "raw", "iso", "img", "wav"};

io::Error invalid_sheet() {
  return {io::ErrorKind::InvalidData, "invalid Dreamcast GDI track list"};
}

// The trimmed, non-blank lines of the sheet.
std::vector<std::string_view> content_lines(std::string_view sheet) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start <= sheet.size()) {
    // A last line without a newline ends at the end of the text; start then passes the size and
    // the loop stops.
    const std::size_t end = std::min(sheet.find('\n', start), sheet.size());
    std::string_view line = sheet.substr(start, end - start);
    if (end < sheet.size() && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = text::trim_whitespace(line);
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A number that must be followed by white space and more text; `rest`
// advances past both.
std::optional<std::uint32_t> take_field(std::string_view& rest) {
  // On failure `rest` may already have moved, so the caller has to give up on the line. On success
  // it is not empty and starts at the next field.
  const std::size_t space = text::find_whitespace(rest);
  if (space == std::string_view::npos) return std::nullopt;
  const auto value = detection::parse_u32(rest.substr(0, space));
  rest = text::trim_whitespace_start(rest.substr(space));
  if (!value || rest.empty()) return std::nullopt;
  return value;
}

bool is_acceptable_track_name(std::string_view name) {
  // The explicit length 3 keeps the NUL in the set; a plain literal would end before it.
  if (name.find_first_of(std::string_view(":\"\0", 3)) != std::string_view::npos) return false;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = name.find_first_of("/\\", start);
    const std::string_view part = name.substr(start, end - start);
    // An empty part also catches a leading, trailing or doubled separator, so "/a.bin" and
    // "a//b.bin" are refused along with "../a.bin". Both kinds of slash separate parts here,
    // whatever the platform.
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  const std::size_t slash = name.rfind('/');
  const std::string_view last = slash == std::string_view::npos ? name : name.substr(slash + 1);
  const std::size_t dot = last.rfind('.');
  // A name such as ".bin" has nothing before its dot and does not count as having an extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view extension = last.substr(dot + 1);
  for (std::string_view allowed : TRACK_EXTENSIONS) {
    if (text::eq_ignore_ascii_case(extension, allowed)) return true;
  }
  return false;
}

// One track line: number, start sector, type, sector size, name, offset.
std::optional<std::string> parse_track(std::string_view line, std::uint32_t expected) {
  std::string_view rest = line;
  const auto number = take_field(rest);
  // Each field is read only if the one before it was, so testing sector_size alone covers all
  // four.
  const auto start_sector = number ? take_field(rest) : std::nullopt;
  const auto type = start_sector ? take_field(rest) : std::nullopt;
  const auto sector_size = type ? take_field(rest) : std::nullopt;
  if (!sector_size) return std::nullopt;

  // Track numbers must run 1, 2, 3 and so on without gaps, in the order of the lines.
  if (*number != expected) return std::nullopt;
  if (*sector_size != 2352 && *sector_size != 2048) return std::nullopt;
  if (*type != TYPE_AUDIO && *type != TYPE_DATA) return std::nullopt;
  if (expected == 1 && *type != TYPE_DATA) return std::nullopt;
  if (expected == 2 && *type != TYPE_AUDIO) return std::nullopt;
  if (expected == 3 && (*type != TYPE_DATA || *start_sector != HIGH_DENSITY_START_SECTOR)) {
    return std::nullopt;
  }

  std::string_view name;
  std::string_view after;
  // take_field left at least one character, so front() is valid. Quotes allow white space in a
  // name: "a b.bin" in quotes followed by 0 gives the name a b.bin and the offset 0.
  if (rest.front() == '"') {
    const std::size_t close = rest.find('"', 1);
    if (close == std::string_view::npos) return std::nullopt;
    name = rest.substr(1, close - 1);
    after = rest.substr(close + 1);
  } else {
    // Without quotes the name ends at the first white space. For track 01.bin 0 the name would be
    // "track" and the remainder "01.bin 0" is no number, so the line is refused.
    const std::size_t space = text::find_whitespace(rest);
    if (space == std::string_view::npos) return std::nullopt;
    name = rest.substr(0, space);
    after = rest.substr(space);
  }
  // The offset has to be a number, but its value is not used.
  if (!detection::parse_i32(text::trim_whitespace(after))) return std::nullopt;
  if (!is_acceptable_track_name(name)) return std::nullopt;
  return std::string(name);
}

}  // namespace

io::Result<std::vector<std::string>> file_names(const fs::path& sheet) {
  auto bytes = detection::read_prefix(sheet, 0, MAX_SHEET_BYTES);
  if (!bytes) return io::fail(bytes.error());
  // A sheet that fills the limit cannot be told from a longer one cut off there, so both are
  // refused.
  if (bytes->size() >= MAX_SHEET_BYTES) return io::fail(invalid_sheet());
  const std::string_view content(reinterpret_cast<const char*>(bytes->data()), bytes->size());
  if (!text::is_valid_utf8(content)) return io::fail(detection::not_utf8_error());

  const std::vector<std::string_view> lines = content_lines(content);
  if (lines.empty()) return io::fail(invalid_sheet());
  // The first non-blank line holds nothing but the track count.
  const auto count = detection::parse_u32(lines[0]);
  if (!count || *count < MIN_TRACKS || *count > MAX_TRACKS) return io::fail(invalid_sheet());
  // Exactly the announced tracks; anything after them but blank lines is a fault.
  if (lines.size() != static_cast<std::size_t>(*count) + 1) return io::fail(invalid_sheet());

  std::vector<std::string> names;
  for (std::uint32_t track = 1; track <= *count; ++track) {
    auto name = parse_track(lines[track], track);
    if (!name) return io::fail(invalid_sheet());
    names.push_back(std::move(*name));
  }
  return names;
}

io::Result<std::vector<fs::path>> tracks(const fs::path& sheet) {
  const fs::path folder = sheet.parent_path();
  // A bare file name has no parent path, which leaves no folder to resolve the tracks against.
  if (folder.empty()) return io::fail(invalid_sheet());
  std::error_code ec;
  const fs::path canonical_folder = fs::canonical(folder, ec);
  if (ec) return io::fail(io::Error::from_error_code(ec));
  auto names = file_names(sheet);
  if (!names) return io::fail(names.error());

  std::vector<fs::path> result;
  for (const std::string& name : *names) {
    fs::path track = folder / name;
    if (!detection::is_regular_file(track)) {
      return io::fail(io::ErrorKind::NotFound, "missing GDI track " + name);
    }
    // The names were checked only as text, and a link inside the folder could still lead out of
    // it, so the resolved place is compared with the canonical folder.
    auto inside = detection::resolves_inside(canonical_folder, track);
    if (!inside) return io::fail(inside.error());
    if (!*inside) return io::fail(invalid_sheet());
    // Two tracks may name the same file. It is listed once, at its first place, so the result can
    // be shorter than the sheet's track count.
    const bool repeated = std::any_of(result.begin(), result.end(), [&](const fs::path& known) {
      return paths::same_path(known, track);
    });
    if (!repeated) result.push_back(std::move(track));
  }
  return result;
}

// Collects the files that the given sheets refer to. The files need not exist, and a sheet that
// fails to parse adds nothing rather than stopping the others.
std::unordered_set<fs::path> sidecars(std::span<const fs::path> files) {
  std::unordered_set<fs::path> set;
  for (const fs::path& file : files) {
    if (detection::extension_lower(file) != "gdi") continue;
    const fs::path folder = file.parent_path();
    if (folder.empty()) continue;
    auto names = file_names(file);
    if (!names) continue;
    for (const std::string& name : *names) set.insert(folder / name);
  }
  return set;
}

}  // namespace rom_manager::gdi
