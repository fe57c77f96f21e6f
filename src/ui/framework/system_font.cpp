/*
 * Asks fontconfig for the installed face that best matches a pattern and loads it into an ImGui
 * atlas. Each failing step, from the lookup to the atlas refusing the data, ends at ImGui's
 * built-in font, so the atlas has a font either way.
 */
#include "ui/framework/system_font.h"

#include <fontconfig/fontconfig.h>
#include <imgui.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace ui::framework::system_font {

std::optional<std::filesystem::path> find(std::string_view pattern_text) {
  if (FcInit() == FcFalse) return std::nullopt;
  std::string text(pattern_text);
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(text.c_str()));
  if (pattern == nullptr) return std::nullopt;
  // Both substitutions have to run before FcFontMatch: they apply the user's configuration and
  // fill in the properties the pattern leaves open.
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return std::nullopt;
  std::optional<std::filesystem::path> found;
  FcChar8* file = nullptr;
  if (FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch && file != nullptr) {
    // The string belongs to `match`, so it is copied into a path before the pattern is destroyed.
    std::filesystem::path path(reinterpret_cast<const char*>(file));
    std::string ext = path.extension().string();
    for (char& c : ext) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    std::error_code ec;
    if ((ext == ".ttf" || ext == ".otf") && std::filesystem::is_regular_file(path, ec)) {
      found = path;
    }
  }
  FcPatternDestroy(match);
  return found;
}

void add_default_font(ImFontAtlas& atlas, float size_px) {
  // Fonts added by the window's own setup win; this only fills an empty atlas.
  if (atlas.Fonts.Size > 0 || atlas.ConfigData.Size > 0) return;
  if (auto path = find("sans-serif:style=Regular")) {
    // Read it ourselves: ImGui asserts (and so aborts) on a file it cannot open.
    std::ifstream in(*path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.good() || in.eof()) {
      if (!bytes.empty() && bytes.size() < (64u << 20)) {
        // The atlas later releases this buffer with ImGui's own allocator, so it must come from
        // MemAlloc and not from the string.
        void* data = ImGui::MemAlloc(bytes.size());
        std::memcpy(data, bytes.data(), bytes.size());
        ImFontConfig config;
        config.OversampleH = 2;
        // Latin text plus the punctuation and symbols the interface's own
        // texts use ("…", "—", "·", arrows, the face-button shapes).
        static const ImWchar ranges[] = {0x0020, 0x00FF, 0x2000, 0x206F, 0x2190, 0x21FF,
                                         0x25A0, 0x25FF, 0x2700, 0x27BF, 0};
        // ImGui keeps the pointer and reads the ranges when the atlas is built, which is why the
        // array is static.
        config.GlyphRanges = ranges;
        // The atlas owns `data` from here on.
        if (atlas.AddFontFromMemoryTTF(data, static_cast<int>(bytes.size()), size_px, &config) !=
            nullptr) {
          return;
        }
      }
    }
  }
  atlas.AddFontDefault();
}

}  // namespace ui::framework::system_font
