#pragma once

// What a game's card shows while it has no cover: a plate in a colour of the
// game's system with a small symmetric figure drawn from the title, so the
// same game always looks the same without anything being stored. The colours
// also serve as accents elsewhere (the loading window's progress segment).
// Everything here runs on the UI thread; the layout and the figure are pure.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/mod.h"
#include "ui/rect.h"
#include "ui/theme.h"

struct ImDrawList;
struct ImFont;

namespace ui::covers {

// The plate colour of a system: a light pastel of the system's accent colour
// (NES and Game Boy have fixed ones). Opaque; pure.
theme::Color system_color(rom_manager::System system);

// The plate colour of one game: Game Boy Color files (".gbc" in any case) of
// the Game Boy system get their own colour, every other game its system's.
theme::Color entry_color(const rom_manager::RomEntry& entry);

using Rect = ui::Rect;

// The 8 × 8 figure of a title: byte i is row i (row 0 at the top), bit 7 of a
// row the leftmost cell. Only mirrored column pairs are set, so every figure
// is symmetric, and it always has a pair of "eyes" in row 2 or 3.
std::uint64_t plate_figure(std::string_view title);

// Where the parts of a plate go, in points, for a rectangle at a given number
// of physical pixels per point.
struct PlateLayout {
  float margin = 0;
  // Figure cells fall on whole physical pixels.
  float cell = 0;
  float figure_x = 0, figure_y = 0;
  float title_size = 0;
  float subtitle_size = 0;
  // Height kept free below the title for the subtitle (0 without one).
  float subtitle_reserve = 0;
  // How many wrapped rows the title may take (1 to 3).
  int title_rows = 1;
  float text_left = 0;
  float text_width = 0;
  // Bottom edges of the title block and of the subtitle line.
  float title_bottom = 0;
  float subtitle_bottom = 0;
};

// `subtitle_height` is the subtitle's laid-out line height at `subtitle_size`
// (`plate_subtitle_size` gives it before the layout exists); none without a
// subtitle.
PlateLayout plate_layout(const Rect& rect, float pixels_per_point,
                         std::optional<float> subtitle_height);
float plate_subtitle_size(float width);

// One ink rectangle per maximal run of set cells in a row, rows top down.
std::vector<Rect> figure_rects(const PlateLayout& layout, std::uint64_t figure);

// The title wrapped at `width` (in points, at `size`) into at most `rows`
// lines; when text is left over, the last line is shortened at a character
// boundary until it fits with "…" appended.
std::vector<std::string> plate_title_lines(ImFont* font, float size, std::string_view title,
                                           float width, int rows);

// Paints a plate filling `rect`: the rounded fill, the figure in the top-left
// corner and the title (wrapped, at most three rows, cut with "…") at the
// bottom, with the subtitle below it when given. The painter should be
// clipped to the rectangle.
void paint_plate(ImDrawList* painter, const Rect& rect, theme::Color color, std::uint64_t figure,
                 std::string_view title, std::optional<std::string_view> subtitle = std::nullopt);

}  // namespace ui::covers
