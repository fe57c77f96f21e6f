#pragma once

// A usable face from the system's font database, for windows whose
// application has not installed fonts of its own.

#include <filesystem>
#include <optional>
#include <string_view>

struct ImFontAtlas;

namespace ui::framework::system_font {

// The file of the best match for a fontconfig pattern ("sans-serif",
// "monospace:style=Bold"), when it is a TrueType or OpenType file that exists.
std::optional<std::filesystem::path> find(std::string_view pattern);

// Adds the system's sans-serif face at `size_px` to an empty atlas, or ImGui's
// built-in font when the system has none; an atlas with fonts is left alone.
void add_default_font(ImFontAtlas& atlas, float size_px);

}  // namespace ui::framework::system_font
