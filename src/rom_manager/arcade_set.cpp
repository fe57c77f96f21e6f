/*
 * Recognizes arcade sets in a folder or a zip archive by the chip tags in their file names, and
 * derives set names, titles and uniform member names. Both detectors sort out BIOS names first,
 * classify the rest with `chip_type_of`, and need at least three chips before `names_from_stem`
 * names the set. Only the folder detector also demands a program and a graphics chip. File
 * contents are not read; names alone decide.
 */
#include "rom_manager/arcade_set.h"

#include <fmt/format.h>
#include <zip.h>

#include <algorithm>
#include <system_error>

#include "rom_manager/detection.h"
#include "rom_manager/import_paths.h"
#include "rom_manager/neogeo_titles.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rom_manager::arcade_set {
namespace {

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }

bool all_letters(std::string_view s) { return std::all_of(s.begin(), s.end(), is_ascii_letter); }

// Stem and extension of a lowercased name split as a path would be: the last
// component, its extension after the last '.' unless that '.' leads the
// component. A name with no usable last component is all stem.
struct StemAndExtension {
  std::string_view stem;
  std::optional<std::string_view> extension;
};

// The views point into `name`, so the caller has to keep that string alive. "set/201-p1.p1" gives
// the stem "201-p1" and the extension "p1"; ".p1" is all stem.
StemAndExtension split_name(std::string_view name) {
  std::string_view component = name;
  while (!component.empty() && component.back() == '/') component.remove_suffix(1);
  const auto slash = component.rfind('/');
  if (slash != std::string_view::npos) component.remove_prefix(slash + 1);
  if (component.empty() || component == "." || component == ".." || !text::is_valid_utf8(component))
    return {name, std::nullopt};
  const auto dot = component.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {component, std::nullopt};
  return {component.substr(0, dot), component.substr(dot + 1)};
}

// The text after the last occurrence of `needle`, when it occurs.
std::optional<std::string_view> after_last(std::string_view haystack, std::string_view needle) {
  const auto at = haystack.rfind(needle);
  if (at == std::string_view::npos) return std::nullopt;
  return haystack.substr(at + needle.size());
}

// A tag counts at the end of the stem or when only letters follow it: "201-p1" and "201-p1a" both
// give p1, but in "201-p12" the text after "-p1" is "2", so p1 does not match. Kinds are tried in
// the order of CHIP_KINDS and the first match wins.
std::optional<std::string_view> kind_from_stem(std::string_view stem) {
  for (std::string_view kind : CHIP_KINDS) {
    for (char separator : {'-', '_', '.'}) {
      const std::string tagged = std::string(1, separator) + std::string(kind);
      if (stem.ends_with(tagged)) return kind;
    }
    for (char separator : {'-', '_'}) {
      const auto rest = after_last(stem, std::string(1, separator) + std::string(kind));
      if (rest && all_letters(*rest)) return kind;
    }
  }
  return std::nullopt;
}

// The UTF-8 final component of a path, if it has one.
std::optional<std::string> utf8_file_name(const fs::path& path) {
  const fs::path name = path.filename();
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  if (!text::is_valid_utf8(name.native())) return std::nullopt;
  return name.native();
}

}  // namespace

// p1 to p9 count; "p0" and "p10" do not.
bool is_program_kind(std::string_view kind) {
  return kind == "sp1" || kind == "sp2" || kind == "ep1" || kind == "ep2" ||
         (kind.size() == 2 && kind[0] == 'p' && kind[1] >= '1' && kind[1] <= '9');
}

bool is_graphics_kind(std::string_view kind) {
  return kind.size() == 2 && kind[0] == 'c' && kind[1] >= '1' && kind[1] <= '9';
}

// The extension is tried first and the stem only when the extension is no kind. The result is an
// entry of CHIP_KINDS and not a slice of `lower`, which is gone after the return.
std::optional<std::string_view> chip_type_of(std::string_view file_name) {
  const std::string lower = text::ascii_lowercase(file_name);
  const StemAndExtension parts = split_name(lower);
  if (parts.extension) {
    for (std::string_view kind : CHIP_KINDS)
      if (*parts.extension == kind) return kind;
  }
  return kind_from_stem(parts.stem);
}

// Most tests look at the start of the name, so a path has to be cut to its last component first.
// Detectors ask this before `chip_type_of`, because a name such as "sp-s2.sp1" can carry a chip
// tag as well.
bool is_neogeo_bios_filename(std::string_view file_name) {
  if (file_name.size() <= 2) return false;
  const std::string lower = text::ascii_lowercase(file_name);
  constexpr std::string_view PREFIXES[] = {"uni-bios", "sp-",   "sp1.",   "sm1.",
                                           "sfix.",    "asia-", "japan-", "vs-bios"};
  for (std::string_view prefix : PREFIXES)
    if (std::string_view(lower).starts_with(prefix)) return true;
  return lower == "neogeo.zip" || lower.ends_with("neo-geo.rom") || lower.ends_with("neo-geo.bin");
}

bool is_set_bios_file(std::string_view file_name) {
  return is_neogeo_bios_filename(file_name) || text::eq_ignore_ascii_case(file_name, "000-lo.lo");
}

// "Metal Slug 2!" becomes "metal_slug_2.zip": each run of other characters gives one '_', and
// those at the start or end are dropped. A name with no ASCII letter or digit gives "game.zip".
std::string arcade_zip_file_name(std::string_view name) {
  std::string out;
  // Byte by byte: every byte of a non-ASCII character is "anything else", and
  // the run of them collapses into one '_' as the character itself would.
  for (char c : name) {
    if (is_ascii_letter(c)) {
      out.push_back(text::ascii_lower(c));
    } else if (is_ascii_digit(c)) {
      out.push_back(c);
    } else if (!out.empty() && out.back() != '_') {
      out.push_back('_');
    }
  }
  while (!out.empty() && out.back() == '_') out.pop_back();
  if (out.empty()) return "game.zip";
  return out + ".zip";
}

// Returns the set name first, then the title. "Metal Slug" is no identifier, so it gives
// "metal_slug" and keeps its own text as the title. "MSLUG" is one, so it is lowercased and looked
// up, with the set name standing in when no title is known.
std::pair<std::string, std::string> names_from_stem(std::string_view stem) {
  const std::string_view trimmed = text::trim_whitespace(stem);
  if (trimmed.empty()) return {"game", "Neo Geo Game"};
  const bool identifier = std::all_of(trimmed.begin(), trimmed.end(), [](char c) {
    return is_ascii_letter(c) || is_ascii_digit(c) || c == '_';
  });
  if (!identifier) {
    std::string set_name = arcade_zip_file_name(trimmed);
    while (set_name.ends_with(".zip")) set_name.resize(set_name.size() - 4);
    return {std::move(set_name), std::string(trimmed)};
  }
  std::string set_name = text::ascii_lowercase(trimmed);
  std::optional<std::string> title = neogeo_titles::title_for(set_name);
  if (!title) title = set_name;
  return {std::move(set_name), std::move(*title)};
}

std::optional<DetectedArcadeSet> detect_neogeo_dir(const fs::path& folder) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::nullopt;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  std::vector<fs::path> chips;
  std::vector<fs::path> bios;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path path = folder / it->path().filename();
    std::error_code status_ec;
    if (!fs::is_regular_file(path, status_ec) || status_ec) continue;
    const std::string name = path.filename().native();
    // One regular file with a name that is not UTF-8 refuses the whole folder, even a hidden one,
    // since this test comes before the dot test.
    if (!text::is_valid_utf8(name)) return std::nullopt;
    if (name.starts_with('.')) continue;
    if (is_set_bios_file(name)) {
      bios.push_back(path);
    } else if (chip_type_of(name)) {
      chips.push_back(path);
    }
  }
  // The count alone is not enough: files tagged p1, c1 and c2 pass, while c1, c2 and c3 fail below
  // for want of a program chip.
  if (chips.size() < 3) return std::nullopt;
  bool program = false;
  bool graphics = false;
  for (const fs::path& chip : chips) {
    const auto kind = chip_type_of(utf8_file_name(chip).value_or(""));
    if (!kind) continue;
    program = program || is_program_kind(*kind);
    graphics = graphics || is_graphics_kind(*kind);
  }
  if (!program || !graphics) return std::nullopt;
  // "roms/mslug/" names the folder mslug, as "roms/mslug" does.
  const fs::path named = folder.has_filename() ? folder : folder.parent_path();
  auto [set_name, title] = names_from_stem(utf8_file_name(named).value_or("game"));
  return DetectedArcadeSet{std::move(title), std::move(set_name), std::move(chips), std::move(bios),
                           System::NeoGeo};
}

std::optional<DetectedArcadeSet> detect_neogeo_zip(const fs::path& archive) {
  std::error_code ec;
  if (!fs::is_regular_file(archive, ec)) return std::nullopt;
  // The BIOS archives hold chip-named members too; they are installed, never
  // imported as games.
  if (import::is_bios_archive(archive)) return std::nullopt;
  if (detection::extension_lower(archive) != "zip") return std::nullopt;

  int error = 0;
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY, &error);
  if (zip == nullptr) return std::nullopt;
  std::size_t counted = 0;
  bool failed = false;
  const zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    // Raw bytes: a name stored in another encoding must not be re-encoded
    // into one that happens to carry a chip tag.
    const char* raw = zip_get_name(zip, static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW);
    // Leaves the loop instead of returning, so that the archive is still released by zip_discard
    // below.
    if (raw == nullptr) {
      failed = true;
      break;
    }
    const std::string_view name(raw);
    if (name.ends_with('/') || name.ends_with('\\')) continue;
    std::string_view last = name;
    if (text::is_valid_utf8(name)) {
      const auto slash = name.rfind('/');
      if (slash != std::string_view::npos) last = name.substr(slash + 1);
    }
    // Hidden and BIOS members are skipped before counting, so they cannot help an archive reach
    // three chips.
    if (last.starts_with('.')) continue;
    if (is_neogeo_bios_filename(last)) continue;
    if (chip_type_of(last)) ++counted;
  }
  zip_discard(zip);
  if (failed || counted < 3) return std::nullopt;
  std::string stem = detection::file_stem(archive);
  if (!text::is_valid_utf8(stem)) stem = "game";
  auto [set_name, title] = names_from_stem(stem);
  // The archive itself stands as the only chip path, and the BIOS list stays empty.
  return DetectedArcadeSet{std::move(title), std::move(set_name), {archive}, {}, System::NeoGeo};
}

std::vector<std::string> display_file_names(std::span<const fs::path> paths) {
  constexpr std::size_t SHOWN = 12;
  std::vector<std::string> names;
  // Paths without a UTF-8 name are left out and not counted. With 15 names, the first 12 in byte
  // order are kept and "… and 3 more" is added.
  for (const fs::path& path : paths)
    if (auto name = utf8_file_name(path)) names.push_back(std::move(*name));
  std::sort(names.begin(), names.end());
  if (names.size() > SHOWN) {
    const std::size_t more = names.size() - SHOWN;
    names.resize(SHOWN);
    names.push_back(fmt::format("… and {} more", more));
  }
  return names;
}

// Rebuilds the name as base, tag and extension. "201_C1A.C1" has kind c1 and stem "201_c1a"; the
// base is "201" and the suffix "a", giving "201-c1a.c1". A name without a kind comes back
// unchanged, case included.
std::string member_name(std::string_view file_name) {
  const auto kind = chip_type_of(file_name);
  if (!kind) return std::string(file_name);
  const std::string lower = text::ascii_lowercase(file_name);
  std::string_view stem = lower;
  const auto dot = stem.rfind('.');
  if (dot != std::string_view::npos && dot != 0) stem = stem.substr(0, dot);
  const std::string k(*kind);

  // Without a separated tag the whole stem stays the base, so "mslug.p1" becomes "mslug-p1.p1".
  std::string_view base = stem;
  for (char separator : {'-', '_', '.'}) {
    const std::string tagged = std::string(1, separator) + k;
    const auto at = stem.rfind(tagged);
    if (at != std::string_view::npos && all_letters(stem.substr(at + tagged.size()))) {
      base = stem.substr(0, at);
      break;
    }
  }
  std::optional<std::string_view> suffix = after_last(stem, "-" + k);
  if (!suffix) suffix = after_last(stem, "_" + k);
  const std::string_view kept = suffix && all_letters(*suffix) ? *suffix : std::string_view();
  // A stem that is only the tag, such as "-p1", leaves no base and gives "p1.p1".
  if (base.empty()) return fmt::format("{0}.{0}", k);
  return fmt::format("{0}-{1}{2}.{1}", base, k, kept);
}

}  // namespace rom_manager::arcade_set
