/*
 * Builds one set of font definitions per process and bakes it into the atlas of each ImGui context
 * it is installed in. A family is an ordered list of face names: the first usable face heads the
 * font and the later ones are merged in for glyphs it lacks. Baking writes a family tag and a size
 * into each font configuration, and `find` reads those back to choose a font, so both sides depend
 * on the same tags. Until `install` has run, the strong and display families resolve to the
 * proportional one.
 */
#include "ui/fonts.h"

#include <imgui.h>
#include <imgui_freetype.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

#include "io/file.h"
#include "logging/logging.h"
#include "paths/paths.h"
#include "ui/fonts/database.h"
#include "ui/fonts/embedded.h"

namespace ui::fonts {

namespace fs = std::filesystem;

// Set once by `install`, after the definitions are stored; strong_family() and display_family()
// fall back while these are empty.
SetOnce<std::string> STRONG_FAMILY;
SetOnce<std::string> DISPLAY_FAMILY;

namespace {

const logging::Logger& logger() {
  static const auto log = logging::get("cartvale::ui::fonts");
  return log;
}

constexpr std::string_view UI_SANS = "ui-sans";
constexpr std::string_view UI_STRONG = "ui-strong";
constexpr std::string_view ARCADE_DISPLAY = "arcade-display";
constexpr std::string_view UI_SYMBOLS = "ui-symbols";
constexpr std::string_view UI_MONO = "ui-mono";

// Listed by preference: load_first_available takes the first family it can find and read.
constexpr std::array<std::string_view, 2> SYMBOL_FAMILIES = {"DejaVu Sans", "Noto Sans Symbols2"};
constexpr std::array<std::string_view, 3> MONOSPACE_FAMILIES = {
    "DejaVu Sans Mono", "Liberation Mono", "Noto Sans Mono"};

// The text sizes the screens draw with, per family. Text at another size is
// drawn with the nearest of these, scaled.
constexpr float PROPORTIONAL_SIZES[] = {12, 12.5f, 13, 13.5f, 14, 15, 15.5f, 16, 17, 18, 20, 22, 30};
constexpr float STRONG_SIZES[] = {13, 14, 14.5f, 15.5f, 17, 19, 22};
constexpr float DISPLAY_SIZES[] = {13, 22, 33, 44};
constexpr float MONOSPACE_SIZES[] = {13};

// Latin text (game titles included), the punctuation, arrows, maths signs
// and shapes of the interface's texts ("…", "·", "—", "×", "≥", "→", "♥",
// "♡", the face-button marks) and the replacement mark. Every range costs
// atlas space in every window at every size, so only these.
constexpr ImWchar GLYPH_RANGES[] = {
    0x0020, 0x017F, 0x2010, 0x2027, 0x2030, 0x203A, 0x2190, 0x2199, 0x2212, 0x2212,
    0x2248, 0x2248, 0x2260, 0x2265, 0x25A0, 0x25CF, 0x2605, 0x2606, 0x2660, 0x2667,
    0x2713, 0x2718, 0xFFFD, 0xFFFD, 0,
};

// The tag in an atlas font's name that says which family it heads.
std::string family_tag(const FamilyKey& key) {
  switch (key.kind) {
    case FamilyKey::Kind::Proportional:
      return "#proportional";
    case FamilyKey::Kind::Monospace:
      return "#monospace";
    case FamilyKey::Kind::Named:
      // Named families use their bare name; the leading '#' of the two generic tags keeps them
      // apart from names such as ui-strong.
      return key.name;
  }
  return {};
}

std::optional<std::string> env_nonempty(const char* name) {
  const char* value = std::getenv(name);
  // An empty variable reads as unset, so an empty CARTVALE_ROOT still lets the legacy one count.
  if (value == nullptr || *value == '\0') return std::nullopt;
  return std::string(value);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  // The error_code form turns a missing or unreadable path into false instead of an exception.
  return fs::is_directory(path, ec);
}

// Only A to Z change; other bytes, UTF-8 sequences included, pass through whatever the locale.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

// The definitions `install` built, kept for the windows opened later.
SetOnce<Definitions>& installed_cell() {
  static SetOnce<Definitions> cell;
  return cell;
}

// With `merge` set, ImGui puts the glyphs into the font added just before, and a glyph that font
// already has is kept. The order of calls therefore decides which face draws a character.
void add_to_atlas(ImFontAtlas& atlas, const FontData& data, float size, bool merge,
                  const std::string& name) {
  ImFontConfig config;
  config.MergeMode = merge;
  config.SizePixels = size;
  config.GlyphRanges = GLYPH_RANGES;
  config.FontNo = data.face_index;
  // ImGui's name field is a fixed buffer. A family name too long for it would be cut here and no
  // longer equal the tag `find` compares with.
  std::snprintf(config.Name, sizeof(config.Name), "%s", name.c_str());
  if (data.is_toolkit_default()) {
    atlas.AddFontDefault(&config);
    return;
  }
  // The bytes outlive every atlas (compiled in, or kept by the installed
  // definitions for the whole run), so the atlas only borrows them.
  config.FontDataOwnedByAtlas = false;
  atlas.AddFontFromMemoryTTF(const_cast<std::uint8_t*>(data.bytes.data()),
                             static_cast<int>(data.bytes.size()), size, &config);
}

}  // namespace

FontData FontData::from_file_bytes(std::vector<std::uint8_t> bytes, int face_index) {
  auto owner = std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes));
  FontData data;
  // The span views the heap vector that `owner` keeps alive. Moving the pointer below does not
  // move the buffer, so the view stays valid.
  data.bytes = std::span<const std::uint8_t>(owner->data(), owner->size());
  data.face_index = face_index;
  data.owner = std::move(owner);
  return data;
}

// No owner is recorded, so the bytes must last for the whole run, as compiled-in data does.
FontData FontData::compiled_in(std::span<const std::uint8_t> bytes) {
  FontData data;
  data.bytes = bytes;
  return data;
}

Definitions Definitions::defaults() {
  Definitions d;
  d.font_data.emplace(std::string(TOOLKIT_DEFAULT), FontData{});
  // Both generic families start with the toolkit's own font, so text can be drawn even when no
  // font file is found.
  d.families[FamilyKey::proportional()] = {std::string(TOOLKIT_DEFAULT)};
  d.families[FamilyKey::monospace()] = {std::string(TOOLKIT_DEFAULT)};
  return d;
}

const std::vector<std::string>* Definitions::family(const FamilyKey& key) const {
  auto it = families.find(key);
  return it == families.end() ? nullptr : &it->second;
}

// The fallback's list is copied as it is now; faces added to it later do not reach this family. An
// unknown fallback leaves the new family with its own face alone.
void register_family(Definitions& definitions, const std::string& name, const FamilyKey& fallback) {
  std::vector<std::string> list{name};
  if (const auto* copied = definitions.family(fallback)) {
    list.insert(list.end(), copied->begin(), copied->end());
  }
  definitions.families[FamilyKey::named(name)] = std::move(list);
}

std::optional<FontData> load_first_available(const database::Database& db,
                                             std::span<const std::string_view> families) {
  for (std::string_view family : families) {
    auto face = db.regular_face(family);
    if (!face) continue;
    auto bytes = io::read_file_bytes(face->file);
    // An installed family whose file cannot be read or is empty is passed over like one that is
    // absent.
    if (!bytes || bytes->empty()) continue;
    logger()->info("using platform font: {}", family);
    return FontData::from_file_bytes(std::move(*bytes), face->index);
  }
  return std::nullopt;
}

// Tries the root folder, then a macOS bundle, a development checkout, a checkout around the
// executable and the folder beside it. Only the first is tested here with is_folder; the bundle
// path and the last fallbacks are returned unchecked, so the result may not exist.
fs::path font_folder_from(const std::optional<fs::path>& root, const std::optional<fs::path>& exe,
                          const std::optional<fs::path>& dev_cwd) {
  const fs::path relative = "assets/fonts";
  if (root && is_folder(*root / relative)) return *root / relative;
  if (exe) {
    const fs::path folder = exe->parent_path();
    const fs::path contents = folder.parent_path();
    if (folder.filename() == "MacOS" && contents.filename() == "Contents" &&
        contents.parent_path().extension() == ".app") {
      // For example, /Applications/Game.app/Contents/MacOS/game gives
      // /Applications/Game.app/Contents/Resources/assets/fonts.
      return contents / "Resources" / relative;
    }
  }
  if (dev_cwd) {
    if (auto found = paths::checkout_dir(*dev_cwd, relative)) return *found;
  }
  if (exe && exe->has_parent_path()) {
    const fs::path folder = exe->parent_path();
    if (auto found = paths::checkout_dir(folder, relative)) return *found;
    return folder / relative;
  }
  return relative;
}

fs::path font_folder() {
  std::optional<fs::path> root;
  // The legacy variable counts only when the current one is not set at all.
  if (auto current = env_nonempty("CARTVALE_ROOT")) {
    root = fs::path(*current);
  } else if (auto legacy = env_nonempty("HOLLOWFEN_ROOT")) {
    root = fs::path(*legacy);
  }
  return font_folder_from(root, paths::current_exe(), paths::development_cwd());
}

// Compares the name without case, spaces, hyphens and underscores, and by prefix only:
// "JetBrains_Mono-Bold.TTF" becomes "jetbrainsmonobold" with extension "ttf" and is accepted.
bool is_monospace_candidate(std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  // A name whose only dot leads it (".ttf") has no extension.
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string extension = ascii_lower(file_name.substr(dot + 1));
  if (extension != "ttf" && extension != "otf") return false;
  std::string stem;
  for (char c : file_name.substr(0, dot)) {
    if (c != ' ' && c != '-' && c != '_') stem.push_back(c);
  }
  stem = ascii_lower(stem);
  return stem.starts_with("jetbrainsmono") || stem.starts_with("uimono");
}

// Directory order is unspecified, so with several readable candidates any one of them may be
// chosen. A folder that is missing or cannot be opened yields none.
std::optional<FontData> find_bundled_monospace(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) return std::nullopt;
    const fs::path path = it->path();
    if (!is_monospace_candidate(path.filename().string())) continue;
    // A folder or an unreadable file with a candidate's name is passed over.
    auto bytes = io::read_file_bytes(path);
    if (!bytes || bytes->empty()) continue;
    logger()->info("using bundled font: {}", path.string());
    return FontData::from_file_bytes(std::move(*bytes), 0);
  }
  return std::nullopt;
}

Definitions build_definitions(const database::Database& db, const fs::path& folder) {
  Definitions d = Definitions::defaults();
  auto& proportional = d.families[FamilyKey::proportional()];
  auto& monospace = d.families[FamilyKey::monospace()];

  d.font_data[std::string(UI_SANS)] = FontData::compiled_in(embedded::ui_sans());
  // Placed ahead of the toolkit's font, so this face heads the family and the toolkit's only fills
  // gaps.
  proportional.insert(proportional.begin(), std::string(UI_SANS));

  if (auto symbols = load_first_available(db, SYMBOL_FAMILIES)) {
    d.font_data[std::string(UI_SYMBOLS)] = std::move(*symbols);
    // Appended last, so symbols fill only what the text faces lack and never replace their
    // letters.
    proportional.emplace_back(UI_SYMBOLS);
  }

  std::optional<FontData> mono = find_bundled_monospace(folder);
  // A bundled monospace font wins over the platform's; with neither, the family keeps just the
  // toolkit's font.
  if (!mono) mono = load_first_available(db, MONOSPACE_FAMILIES);
  if (mono) {
    d.font_data[std::string(UI_MONO)] = std::move(*mono);
    monospace.insert(monospace.begin(), std::string(UI_MONO));
  }

  d.font_data[std::string(UI_STRONG)] = FontData::compiled_in(embedded::ui_strong());
  // Has to follow the symbol step, because the proportional list is copied here. With symbols
  // found, the result is ui-strong, ui-sans, the toolkit's font, ui-symbols.
  register_family(d, std::string(UI_STRONG), FamilyKey::proportional());

  d.font_data[std::string(ARCADE_DISPLAY)] = FontData::compiled_in(embedded::arcade_display());
  // Builds on the strong family, which must be registered first; otherwise the display family
  // would have no fallback faces.
  register_family(d, std::string(ARCADE_DISPLAY), FamilyKey::named(std::string(UI_STRONG)));
  return d;
}

void install(ImGuiContext* context) {
  if (context == nullptr) return;
  SetOnce<Definitions>& cell = installed_cell();
  if (cell.get() == nullptr) {
    // One scan of the system's fonts per process; the database is dropped
    // once the chosen files are copied.
    Definitions built;
    {
      const database::Database db = database::Database::load_system();
      built = build_definitions(db, font_folder());
    }
    // Stored before any baking, because atlases borrow font bytes from the definitions in this
    // cell; baking from the local would leave them pointing at data that goes away.
    cell.set(std::move(built));
    STRONG_FAMILY.set(std::string(UI_STRONG));
    DISPLAY_FAMILY.set(std::string(ARCADE_DISPLAY));
  }
  // The application creator installs into the main window, whose context the
  // per-window hook already served: equal definitions change nothing.
  if (!baked_in(context)) bake(context, *cell.get());
}

const Definitions* installed() { return installed_cell().get(); }

std::span<const float> baked_sizes(const FamilyKey& family) {
  switch (family.kind) {
    case FamilyKey::Kind::Proportional:
      return PROPORTIONAL_SIZES;
    case FamilyKey::Kind::Monospace:
      return MONOSPACE_SIZES;
    case FamilyKey::Kind::Named:
      // Any named family other than the display one gets the strong sizes, so a new family with
      // sizes of its own needs a case here.
      return family.name == ARCADE_DISPLAY ? std::span<const float>(DISPLAY_SIZES)
                                           : std::span<const float>(STRONG_SIZES);
  }
  return PROPORTIONAL_SIZES;
}

const unsigned short* glyph_ranges() { return GLYPH_RANGES; }

// Replaces all fonts of the context's atlas and puts the previously current context back. ImGui
// locks the atlas while a frame is being built, so call this between frames.
void bake(ImGuiContext* context, const Definitions& definitions) {
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  ImGuiIO& io = ImGui::GetIO();
  ImFontAtlas& atlas = *io.Fonts;
  // True only if a renderer is attached and has already made its font texture; otherwise there is
  // nothing to replace at the end.
  const bool had_texture = atlas.TexID != nullptr && io.BackendRendererUserData != nullptr;
  // Destroys the atlas's fonts, so ImFont pointers obtained earlier are dangling and must be
  // looked up again.
  atlas.Clear();
  atlas.FontBuilderIO = ImGuiFreeType::GetBuilderForFreeType();
  // Only the glyph sizes asked for: the default 4096 width would leave most
  // of the texture empty.
  atlas.TexDesiredWidth = 2048;

  ImFont* body = nullptr;
  for (const auto& [key, list] : definitions.families) {
    const std::string tag = family_tag(key);
    for (float size : baked_sizes(key)) {
      // Turns false only once a face was really added. If the list's head has no data, the next
      // face becomes the base instead of being merged into the previous size's font.
      bool first = true;
      for (const std::string& name : list) {
        auto data = definitions.font_data.find(name);
        if (data == definitions.font_data.end()) continue;
        add_to_atlas(atlas, data->second, size, !first, tag);
        first = false;
      }
      // The exact comparison works because the size comes straight from PROPORTIONAL_SIZES. Were
      // 15.5 taken out of that table, no default would be set and ImGui would use the atlas's
      // first font. Merged faces create no font of their own, so the last one is the font just
      // built.
      if (key.kind == FamilyKey::Kind::Proportional && size == 15.5f && !atlas.Fonts.empty()) {
        body = atlas.Fonts.back();
      }
    }
  }
  io.FontDefault = body;
  if (had_texture) {
    // The renderer built its texture from the old atlas: make it anew.
    ImGui_ImplOpenGL3_DestroyFontsTexture();
    ImGui_ImplOpenGL3_CreateFontsTexture();
  }
  ImGui::SetCurrentContext(previous);
}

// Looks only for the proportional tag, not for which definitions were used: a context baked from a
// different set also answers true, and `install` then leaves it alone.
bool baked_in(ImGuiContext* context) {
  if (context == nullptr) return false;
  ImGuiContext* previous = ImGui::GetCurrentContext();
  ImGui::SetCurrentContext(context);
  bool found = false;
  for (const ImFontConfig& config : ImGui::GetIO().Fonts->ConfigData) {
    if (std::strcmp(config.Name, "#proportional") == 0) {
      found = true;
      break;
    }
  }
  ImGui::SetCurrentContext(previous);
  return found;
}

FamilyKey strong_family() {
  if (const std::string* name = STRONG_FAMILY.get()) return FamilyKey::named(*name);
  return FamilyKey::proportional();
}

FamilyKey display_family() {
  // Falls back in steps: display, then strong, then proportional.
  if (const std::string* name = DISPLAY_FAMILY.get()) return FamilyKey::named(*name);
  return strong_family();
}

// Returns the family's baked font nearest in size, then the nearest proportional one, then the
// default or whatever font the atlas has. It is null only without a current context or when ImGui
// itself has no font.
ImFont* find(const FamilyKey& family, float size) {
  ImGuiContext* context = ImGui::GetCurrentContext();
  if (context == nullptr) return nullptr;
  ImGuiIO& io = ImGui::GetIO();
  const std::string tag = family_tag(family);
  const std::string proportional = family_tag(FamilyKey::proportional());
  ImFont* best = nullptr;
  ImFont* best_proportional = nullptr;
  float best_gap = 0, best_proportional_gap = 0;
  // The atlas's font configurations are there before it is built; the first
  // of each font (not merged) carries the family tag and the size.
  for (const ImFontConfig& config : io.Fonts->ConfigData) {
    // Merged entries share the base's DstFont and tag, so only the heading entry is weighed.
    if (config.MergeMode || config.DstFont == nullptr) continue;
    const float gap = std::abs(config.SizePixels - size);
    // The strict comparison keeps the earlier font on a tie. Strong text at 16 takes 15.5 (gap
    // 0.5, against 1 for 17); at 14.25, sizes 14 and 14.5 are equally near and 14, baked first,
    // wins.
    if (tag == config.Name && (best == nullptr || gap < best_gap)) {
      best = config.DstFont;
      best_gap = gap;
    }
    if (proportional == config.Name &&
        (best_proportional == nullptr || gap < best_proportional_gap)) {
      best_proportional = config.DstFont;
      best_proportional_gap = gap;
    }
  }
  if (best != nullptr) return best;
  if (best_proportional != nullptr) return best_proportional;
  if (io.FontDefault != nullptr) return io.FontDefault;
  return io.Fonts->Fonts.Size > 0 ? io.Fonts->Fonts[0] : ImGui::GetFont();
}

}  // namespace ui::fonts
