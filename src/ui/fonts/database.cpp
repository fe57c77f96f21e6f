/*
 * Answers a family name with the file and index of its most regular face, through a fontconfig
 * configuration that each Database owns alone. The lookup makes two passes: a loose listing is
 * first cut down to the faces with the exact name, then fontconfig's matcher ranks just those. The
 * matcher therefore never sees another family and cannot substitute one.
 */
#include "ui/fonts/database.h"

#include <fontconfig/fontconfig.h>

#include <string>

namespace ui::fonts::database {

struct Database::Config {
  FcConfig* config = nullptr;
  ~Config() {
    if (config != nullptr) FcConfigDestroy(config);
  }
};

Database::Database(std::unique_ptr<Config> config) : config_(std::move(config)) {}
// Defaulted here and not in the header, because unique_ptr can destroy Config only where its
// definition is known.
Database::~Database() = default;
Database::Database(Database&&) noexcept = default;
Database& Database::operator=(Database&&) noexcept = default;

Database Database::load_system() {
  auto config = std::make_unique<Config>();
  // A configuration of our own, dropped with the database: the process-wide
  // default stays untouched and the scan is not kept after start-up.
  config->config = FcInitLoadConfigAndFonts();
  return Database(std::move(config));
}

namespace {

// A face may carry several family names, so the index runs until fontconfig reports no further
// value; a match on any of them counts.
bool has_family_exactly(FcPattern* face, std::string_view family) {
  FcChar8* name = nullptr;
  for (int i = 0; FcPatternGetString(face, FC_FAMILY, i, &name) == FcResultMatch; ++i) {
    if (name != nullptr && family == reinterpret_cast<const char*>(name)) return true;
  }
  return false;
}

}  // namespace

std::optional<Face> Database::regular_face(std::string_view family) const {
  // The first test covers a moved-from database, the second a configuration that did not load.
  if (!config_ || config_->config == nullptr) return std::nullopt;
  // A string_view need not end in a zero byte, which fontconfig's C strings require.
  const std::string name(family);
  FcPattern* query = FcPatternCreate();
  FcPatternAddString(query, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
  FcObjectSet* wanted = FcObjectSetBuild(FC_FAMILY, FC_FILE, FC_INDEX, FC_WEIGHT, FC_WIDTH,
                                         FC_SLANT, FC_STYLE, nullptr);
  // Listing compares family names without regard to case or spaces; the
  // exact comparison follows.
  FcFontSet* listed = FcFontList(config_->config, query, wanted);
  FcObjectSetDestroy(wanted);
  FcPatternDestroy(query);
  if (listed == nullptr) return std::nullopt;

  FcFontSet* candidates = FcFontSetCreate();
  for (int i = 0; i < listed->nfont; ++i) {
    if (has_family_exactly(listed->fonts[i], family)) {
      // The set takes over one reference per pattern. Without this extra one, destroying the
      // listing would free patterns the candidates still hold.
      FcPatternReference(listed->fonts[i]);
      FcFontSetAdd(candidates, listed->fonts[i]);
    }
  }
  FcFontSetDestroy(listed);

  std::optional<Face> found;
  if (candidates->nfont > 0) {
    // Among the family's own faces, fontconfig's matching rules pick the one
    // nearest the regular style.
    FcPattern* regular = FcPatternCreate();
    FcPatternAddString(regular, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
    FcPatternAddInteger(regular, FC_WEIGHT, FC_WEIGHT_REGULAR);
    FcPatternAddInteger(regular, FC_WIDTH, FC_WIDTH_NORMAL);
    FcPatternAddInteger(regular, FC_SLANT, FC_SLANT_ROMAN);
    FcResult result = FcResultNoMatch;
    FcFontSet* sets[] = {candidates};
    FcPattern* best = FcFontSetMatch(config_->config, sets, 1, regular, &result);
    FcPatternDestroy(regular);
    if (best != nullptr) {
      FcChar8* file = nullptr;
      int index = 0;
      // The string belongs to the matched pattern, so it is copied into a path before that pattern
      // is destroyed.
      if (FcPatternGetString(best, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
        if (FcPatternGetInteger(best, FC_INDEX, 0, &index) != FcResultMatch) index = 0;
        found = Face{std::filesystem::path(reinterpret_cast<const char*>(file)), index};
      }
      FcPatternDestroy(best);
    }
  }
  FcFontSetDestroy(candidates);
  return found;
}

}  // namespace ui::fonts::database
