/*
 * Turns a library entry into an ordered list of box art addresses. ArtworkProviders asks each
 * provider in turn; a provider looks up the system's name, takes the title guesses for the entry
 * and joins both, percent-encoded, with its own address form. The guesses come from peeling tags
 * off the end of the title step by step, and TitleList keeps them in order of first insertion
 * without repeats. The stripping helpers return views into the title they were given, so that text
 * has to outlive their results.
 */
#include "artwork/artwork.h"

#include <array>
#include <utility>

#include "rom_manager/profile.h"
#include "text/unicode.h"
#include "text/utf8.h"

#ifndef CARTVALE_THUMBNAIL_HOST
#define CARTVALE_THUMBNAIL_HOST "thumbnails.libretro.com"
#endif
#ifndef CARTVALE_THUMBNAIL_RAW_HOST
#define CARTVALE_THUMBNAIL_RAW_HOST "raw.githubusercontent.com"
#endif

namespace artwork {

namespace {

// Longer words stand before the shorter words they contain, so that
// "Mega Drive - Genesis" is cut whole rather than leaving "Mega Drive -".
constexpr std::array<std::string_view, 44> PLATFORM_WORDS = {
    "super nintendo entertainment system",
    "nintendo entertainment system",
    "mega drive - genesis",
    "mega drive",
    "genesis",
    "game boy advance",
    "game boy color",
    "game boy",
    "master system",
    "game gear",
    "nintendo 64",
    "gamecube",
    "game cube",
    "dreamcast",
    "playstation portable",
    "playstation",
    "neo geo",
    "pc engine",
    "turbografx",
    "atari 2600",
    "sega saturn",
    "saturn",
    "snes",
    "sfc",
    "nes",
    "n64",
    "gba",
    "gbc",
    "gb",
    "sms",
    "gg",
    "md",
    "gen",
    "ps1",
    "psx",
    "psp",
    "gc",
    "wii",
    "nds",
    "ds",
    "dc",
    "pce",
    "tg16",
    "a2600",
};

// How a platform word may trail a title: the prefix and suffix around it.
constexpr std::array<std::pair<std::string_view, std::string_view>, 5> PLATFORM_FORMS = {{
    {" ", ""},
    {" - ", ""},
    {"_", ""},
    {" (", ")"},
    {" [", "]"},
}};

struct CompactRegion {
  std::string_view short_tag;
  std::string_view full_tag;
};

// Matching is case-sensitive and includes both brackets, so "(U)" is not found inside "(UE)" and
// the order of the rows only decides the order of the variants.
constexpr std::array<CompactRegion, 10> COMPACT_REGIONS = {{
    {"(U)", "(USA)"},
    {"(u)", "(USA)"},
    {"(E)", "(Europe)"},
    {"(e)", "(Europe)"},
    {"(J)", "(Japan)"},
    {"(j)", "(Japan)"},
    {"(W)", "(World)"},
    {"(w)", "(World)"},
    {"(UE)", "(USA, Europe)"},
    {"(EU)", "(USA, Europe)"},
}};

// Compared with the whole lower-cased tag, because codes as short as "e" or "u" would turn up
// inside ordinary words if searched for.
constexpr std::array<std::string_view, 32> REGION_NAMES = {
    "e",          "j",           "u",           "w",           "ue",      "ju",        "eu",
    "nl",         "usa",         "eur",         "aus",         "asia",    "japan",     "world",
    "korea",      "spain",       "italy",       "china",       "europe",  "brazil",    "france",
    "taiwan",     "canada",      "mexico",      "sweden",      "germany", "australia", "japan, usa",
    "usa, japan", "usa, europe", "europe, usa", "scandinavia",
};

constexpr std::array<std::string_view, 5> REGION_FALLBACKS = {
    "(USA)", "(World)", "(Europe)", "(Japan)", "(USA, Europe)",
};

// Characters the thumbnail sets replace by '_' in their file names.
constexpr std::string_view UNSAFE_IN_THUMBNAIL_NAMES = "&*/:<>?\\`|";

bool contains(std::string_view s, std::string_view part) {
  return s.find(part) != std::string_view::npos;
}

class TitleList {
 public:
  // Unsafe characters are replaced before the comparison, so titles that differ only in those
  // characters count as one: "A/B" and "A:B" both become "A_B". The first insertion fixes the
  // position, and blank candidates are dropped.
  void add(std::string_view candidate) {
    std::string title(text::trim_whitespace(candidate));
    if (title.empty()) return;
    for (char& c : title) {
      if (UNSAFE_IN_THUMBNAIL_NAMES.find(c) != std::string_view::npos) c = '_';
    }
    for (const std::string& existing : titles_) {
      if (existing == title) return;
    }
    titles_.push_back(std::move(title));
  }

  void add_all(const std::vector<std::string>& candidates) {
    for (const std::string& candidate : candidates) add(candidate);
  }

  std::vector<std::string> take() { return std::move(titles_); }

 private:
  std::vector<std::string> titles_;
};

// The inside of a trailing bracket group ("Title (Rev 1)" → "Rev 1"), with
// the position of its opening bracket. None when the text does not end with
// `close` or the group starts the text: a title that is only a tag keeps it.
struct TrailingGroup {
  std::size_t open = 0;
  std::string_view inside;
};

std::optional<TrailingGroup> trailing_group(std::string_view s, char open, char close) {
  if (s.empty() || s.back() != close) return std::nullopt;
  const std::size_t at = s.rfind(open);
  if (at == std::string_view::npos || at == 0) return std::nullopt;
  // Two is taken off for the brackets: "Title (Rev 1)" has 13 bytes and its "(" at 6, which leaves
  // 13 - 6 - 2 = 5 bytes, "Rev 1".
  return TrailingGroup{at, text::trim_whitespace(s.substr(at + 1, s.size() - at - 2))};
}

bool is_dump_flag(std::string_view flag) {
  if (flag.empty() || flag == "!" || flag == "a" || flag == "p" || flag == "t") return true;
  const char first = text::ascii_lower(flag.front());
  // Only the first letter counts here, so numbered flags such as "b1" or "h2" match, and so does a
  // longer word like "Hack".
  return first == 'b' || first == 'f' || first == 'h' || first == 'o' || first == 't';
}

std::string_view strip_dump_flags(std::string_view title) {
  std::string_view s = title;
  // Flags are peeled from the end one group at a time: "Game [b1][!]" loses "[!]" and then "[b1]".
  // The first group that is not a flag ends the loop, so in "Game [!][C]" nothing is cut.
  while (true) {
    const std::string_view e = text::trim_whitespace_end(s);
    const auto group = trailing_group(e, '[', ']');
    if (!group || !is_dump_flag(group->inside)) break;
    s = text::trim_whitespace_end(e.substr(0, group->open));
  }
  return text::trim_whitespace(s);
}

std::string_view strip_platform_words(std::string_view title) {
  std::string_view t = title;
  bool cut = true;
  // After each cut the search starts over from the top of the table, so stacked platform names go
  // one by one: "Tetris (GB) [Game Boy]" becomes "Tetris (GB)" and then "Tetris".
  while (cut) {
    cut = false;
    const std::string lower = text::ascii_lowercase(t);
    for (std::string_view word : PLATFORM_WORDS) {
      for (const auto& [before, after] : PLATFORM_FORMS) {
        const std::size_t length = before.size() + word.size() + after.size();
        if (lower.size() < length) continue;
        const std::string_view tail = std::string_view(lower).substr(lower.size() - length);
        if (tail.substr(0, before.size()) != before ||
            tail.substr(before.size(), word.size()) != word ||
            tail.substr(before.size() + word.size()) != after)
          continue;
        // The plain " " form is tried before " - ", so "Sonic - Mega Drive" is first cut to "Sonic
        // -"; the loop below removes the dash that is left and the next trim the space before it.
        t = text::trim_whitespace_end(t.substr(0, t.size() - length));
        while (!t.empty() && t.back() == '-') t.remove_suffix(1);
        t = text::trim_whitespace(t);
        cut = true;
        break;
      }
      if (cut) break;
    }
  }
  return t;
}

bool is_region_tag(std::string_view lower_tag) {
  // Revisions count as well, so that the region pass gets through mixed tails such as "(Rev 1)
  // (U)", where the revision stands in front of a region.
  if (is_revision_or_proto_tag(lower_tag)) return true;
  for (std::string_view name : REGION_NAMES) {
    if (name == lower_tag) return true;
  }
  return contains(lower_tag, "usa") || contains(lower_tag, "europe") ||
         contains(lower_tag, "japan") || contains(lower_tag, "world");
}

// Where one source keeps its box art: https://{host}{before}{system}{after},
// then the title and ".png"; both segments percent-encoded.
struct AddressForm {
  std::string_view host;
  std::string_view before;
  std::string_view after;
};

// The provider id is stored as a view, so the caller has to pass text that lives as long as the
// candidates; both callers pass their static ID.
std::vector<ArtworkCandidate> make_candidates(const rom_manager::RomEntry& entry,
                                              std::string_view provider, const AddressForm& form,
                                              std::string_view system) {
  std::vector<ArtworkCandidate> out;
  const std::string system_segment = encode_path_segment(system);
  for (const std::string& title : libretro_title_candidates(entry.title)) {
    std::string url = "https://";
    url += form.host;
    url += form.before;
    url += system_segment;
    url += form.after;
    url += encode_path_segment(title);
    url += ".png";
    out.push_back(ArtworkCandidate{std::move(url), provider});
  }
  return out;
}

}  // namespace

std::string_view thumbnail_host() { return CARTVALE_THUMBNAIL_HOST; }
std::string_view thumbnail_raw_host() { return CARTVALE_THUMBNAIL_RAW_HOST; }

std::vector<ArtworkCandidate> LibretroArtworkProvider::candidates(
    const rom_manager::RomEntry& entry) const {
  const std::optional<std::string_view> system = libretro_system_name(entry);
  if (!system) return {};
  return make_candidates(entry, ID, AddressForm{thumbnail_host(), "/", "/Named_Boxarts/"}, *system);
}

std::vector<ArtworkCandidate> LibretroGithubArtworkProvider::candidates(
    const rom_manager::RomEntry& entry) const {
  const std::optional<std::string_view> system = libretro_system_name(entry);
  if (!system) return {};
  // The repositories are named with '_' for every space of the system name.
  std::string repository(*system);
  for (char& c : repository) {
    if (c == ' ') c = '_';
  }
  return make_candidates(
      entry, ID,
      AddressForm{thumbnail_raw_host(), "/libretro-thumbnails/", "/master/Named_Boxarts/"},
      repository);
}

ArtworkProviders ArtworkProviders::defaults() {
  ArtworkProviders providers;
  providers.push(std::make_unique<LibretroArtworkProvider>());
  providers.push(std::make_unique<LibretroGithubArtworkProvider>());
  return providers;
}

// The order of the calls is the order in which the candidates come out. The pointer must not be
// null: candidates() calls through it without a check.
void ArtworkProviders::push(std::unique_ptr<ArtworkProvider> provider) {
  providers_.push_back(std::move(provider));
}

std::vector<ArtworkCandidate> ArtworkProviders::candidates(
    const rom_manager::RomEntry& entry) const {
  std::vector<ArtworkCandidate> out;
  for (const auto& provider : providers_) {
    std::vector<ArtworkCandidate> more = provider->candidates(entry);
    out.insert(out.end(), std::make_move_iterator(more.begin()),
               std::make_move_iterator(more.end()));
  }
  return out;
}

std::optional<std::string> cover_extension(const std::filesystem::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const std::optional<std::string_view> extension = rom_manager::profile::file_extension(name);
  if (!extension || !text::is_valid_utf8(*extension)) return std::nullopt;
  return text::ascii_lowercase(*extension);
}

std::optional<std::string_view> libretro_system_name(const rom_manager::RomEntry& entry) {
  const rom_manager::profile::SystemProfile* profile = rom_manager::profile::profile(entry.system);
  if (!profile) return std::nullopt;
  const std::optional<std::string> extension = cover_extension(entry.path);
  // Without a usable extension the game still gets covers under its system's general name; only a
  // system without a profile gives none here.
  if (!extension) return profile->libretro_name;
  return rom_manager::profile::libretro_name_for_extension(*profile, *extension);
}

// For "Sonic (U) (Rev 1) [!]" the list is, in order: the title as stored, "Sonic (U) (Rev 1)",
// "Sonic (USA) (Rev 1)", "Sonic (U)", "Sonic (USA)", "Sonic", then "Sonic (World)", "Sonic
// (Europe)", "Sonic (Japan)" and "Sonic (USA, Europe)". The fallback guess with "(USA)" is already
// there and is not added twice.
std::vector<std::string> libretro_title_candidates(std::string_view title) {
  TitleList list;
  const std::string_view t0 = text::trim_whitespace(title);
  if (t0.empty()) return {};
  list.add(t0);

  const std::string_view t1 = strip_dump_flags(t0);
  if (t1 != t0) list.add(t1);

  const std::string_view t2 = strip_platform_words(t1);
  if (t2 != t1) list.add(t2);
  list.add_all(expand_compact_regions(t2));

  // Revision tags.
  std::string_view p = text::trim_whitespace(t2);
  bool removed = false;
  while (const auto group = trailing_group(p, '(', ')')) {
    if (group->inside.empty() || !is_revision_or_proto_tag(text::ascii_lowercase(group->inside)))
      break;
    p = text::trim_whitespace_end(p.substr(0, group->open));
    removed = true;
  }
  if (removed) {
    list.add(p);
    list.add_all(expand_compact_regions(p));
  }

  // Region tags (and revision tags among them).
  std::string_view q = text::trim_whitespace(t2);
  while (const auto group = trailing_group(q, '(', ')')) {
    // is_region_tag also searches inside the tag, so the 24-byte limit keeps longer subtitles:
    // "(Adventures in the Lost World)" holds 28 bytes and stays although it contains "world".
    if (group->inside.empty() || group->inside.size() > 24) break;
    if (!is_region_tag(text::ascii_lowercase(group->inside))) break;
    q = text::trim_whitespace_end(q.substr(0, group->open));
  }
  if (q != t2) list.add(q);

  for (std::string_view fallback : REGION_FALLBACKS) {
    std::string guess(q);
    guess += ' ';
    guess += fallback;
    list.add(guess);
  }
  return list.take();
}

// Each variant starts from the original title and replaces every occurrence of one short tag, so
// "A (U) (E)" gives "A (USA) (E)" and "A (U) (Europe)" but no variant with both expanded. A title
// without short tags gives an empty list.
std::vector<std::string> expand_compact_regions(std::string_view title) {
  std::vector<std::string> variants;
  for (const CompactRegion& region : COMPACT_REGIONS) {
    if (!contains(title, region.short_tag)) continue;
    std::string variant;
    std::size_t from = 0;
    while (true) {
      const std::size_t at = title.find(region.short_tag, from);
      if (at == std::string_view::npos) break;
      variant.append(title.substr(from, at - from));
      variant.append(region.full_tag);
      from = at + region.short_tag.size();
    }
    variant.append(title.substr(from));
    variants.push_back(std::move(variant));
  }
  return variants;
}

// The tag has to be lower-cased by the caller. Prefixes are enough, so "v1.1", "disc 2" and "beta
// 3" match, while "unl" has to be the whole tag.
bool is_revision_or_proto_tag(std::string_view tag) {
  if (tag.size() < 2) return false;
  for (std::string_view prefix :
       {"rev", "beta", "proto", "sample", "demo", "v1", "v2", "disc", "disk"}) {
    if (tag.starts_with(prefix)) return true;
  }
  return tag == "unl";
}

std::string encode_path_segment(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // char may be signed; without the cast a byte such as 0xC3 would be negative and index outside
    // HEX. As unsigned it splits into 0xC and 0x3 and gives "%C3".
    const auto byte = static_cast<unsigned char>(c);
    const bool unreserved = (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') ||
                            (byte >= '0' && byte <= '9') || byte == '-' || byte == '.' ||
                            byte == '_' || byte == '~';
    if (unreserved) {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

}  // namespace artwork
