// Plates without a display: the system and game colours, the figure drawn
// from a title and the plate's layout numbers.

#include "ui/covers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "rom_manager/mod.h"

namespace {

using ui::covers::PlateLayout;
using ui::covers::Rect;

// ---- Plate colours ----

std::string hex(ui::theme::Color c) {
  // Room for "#", six digits and the terminating zero. Alpha is left out, so tests that care about
  // it check it separately.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", c.r, c.g, c.b);
  return text;
}

TEST(PlateColours, SystemColoursArePastelsOfTheAccent) {
  using rom_manager::System;
  EXPECT_EQ(hex(ui::covers::system_color(System::Nes)), "#FF6B5E");
  EXPECT_EQ(hex(ui::covers::system_color(System::GameBoy)), "#8FD46A");
  EXPECT_EQ(hex(ui::covers::system_color(System::Snes)), "#C0ADF7");
  EXPECT_EQ(hex(ui::covers::system_color(System::PlayStation)), "#F7E7C5");
  EXPECT_EQ(hex(ui::covers::system_color(System::PcEngine)), "#F7ADC0");
  EXPECT_EQ(hex(ui::covers::system_color(System::Unknown)), "#C9D7F7");
  for (System s : rom_manager::ALL_SYSTEMS) {
    const ui::theme::Color c = ui::covers::system_color(s);
    EXPECT_EQ(c.a, 255);
    // These two have colours outside the pastel rule: the largest channel is FF in #FF6B5E and D4
    // in #8FD46A.
    if (s == System::Nes || s == System::GameBoy) continue;
    // The brightest channel is F7 whichever one it is: blue in #C0ADF7, red in #F7E7C5.
    EXPECT_EQ(std::max({c.r, c.g, c.b}), 0xF7) << rom_manager::label(s);
  }
}

TEST(PlateColours, GameBoyColorFilesGetTheirOwn) {
  rom_manager::RomEntry e;
  e.system = rom_manager::System::GameBoy;
  struct Case {
    const char* file;
    const char* colour;
  };
  // The extension counts in either letter case, and only the last one does: x.gbc.zip is a .zip. A
  // file named just .gbc has no extension at all.
  for (const Case& c : {Case{"/lib/x.GBC", "#7FA8FF"}, Case{"/lib/x.gbc", "#7FA8FF"},
                        Case{"/lib/x.gb", "#8FD46A"}, Case{"/lib/.gbc", "#8FD46A"},
                        Case{"/lib/x.gbc.zip", "#8FD46A"}, Case{"/lib/x", "#8FD46A"}}) {
    e.path = c.file;
    EXPECT_EQ(hex(ui::covers::entry_color(e)), c.colour) << c.file;
  }
  // The extension matters only for Game Boy entries; another system keeps its own colour even with
  // a .gbc file.
  e.system = rom_manager::System::GameBoyAdvance;
  e.path = "/lib/x.gbc";
  EXPECT_EQ(ui::covers::entry_color(e),
            ui::covers::system_color(rom_manager::System::GameBoyAdvance));
}

// ---- Figures ----

TEST(PlateFigure, WorkedTitles) {
  struct Case {
    const char* title;
    std::uint64_t figure;
  };
  // The lowest byte is the top row. Tetris therefore reads 18, FF, BD, 5A, FF, FF, FF, A5 from top
  // to bottom, with its eyes in row 3.
  for (const Case& c :
       {Case{"Tetris", 0xA5FFFFFF5ABDFF18ull}, Case{"Super Mario World", 0x00BD7E7EDB7E1881ull},
        Case{"A", 0x247E99FFDB3C7E66ull}}) {
    EXPECT_EQ(ui::covers::plate_figure(c.title), c.figure) << c.title;
  }
}

// The empty title seeds from the offset basis itself; seeding from the
// replacement for a zero hash would give another figure.
TEST(PlateFigure, EmptyTitleSeedsFromTheOffsetBasis) {
  EXPECT_EQ(ui::covers::plate_figure(""), ui::covers::plate_figure(std::string_view()));
  EXPECT_NE(ui::covers::plate_figure(""), 0u);
}

TEST(PlateFigure, EveryFigureIsSymmetricWithEyes) {
  // Reverses the bits of a row, so 0x87 becomes 0xE1 while 0x81 stays as it is. A row equal to its
  // reverse is symmetric.
  auto mirrored = [](std::uint8_t row) {
    std::uint8_t out = 0;
    for (int bit = 0; bit < 8; ++bit)
      if (row & (1 << bit)) out |= static_cast<std::uint8_t>(0x80 >> bit);
    return out;
  };
  for (int i = 0; i < 5000; ++i) {
    // Two titles in three get the suffix: 1 gives "Game 7919 (USA)" and 3 gives "Game 23757".
    const std::string title = "Game " + std::to_string(i * 7919) + (i % 3 ? " (USA)" : "");
    const std::uint64_t figure = ui::covers::plate_figure(title);
    EXPECT_EQ(figure, ui::covers::plate_figure(title));
    std::uint8_t rows[8];
    for (int r = 0; r < 8; ++r) rows[r] = static_cast<std::uint8_t>(figure >> (8 * r));
    for (int r = 0; r < 8; ++r) ASSERT_EQ(rows[r], mirrored(rows[r])) << title << " row " << r;
    bool eyes = false;
    // Eyes are two holes in row 2 or 3. Ignoring the outer columns, the row must be 0x5A, with
    // bits 5 and 2 clear, and the rows above and below must have their middle four cells filled so
    // that the holes are closed.
    for (int e : {2, 3}) {
      eyes |=
          (rows[e] & 0x7E) == 0x5A && (rows[e - 1] & 0x3C) == 0x3C && (rows[e + 1] & 0x3C) == 0x3C;
    }
    ASSERT_TRUE(eyes) << title;
  }
}

// ---- Layout ----

Rect rect_at(float x, float y, float w, float h) { return Rect{x, y, x + w, y + h}; }

TEST(PlateLayout, MarginCellAndTextSizeFollowTheWidth) {
  struct Case {
    float width, pixels_per_point, margin, cell, title_size;
  };
  // The expected numbers fit a margin of 0.085 of the width kept within 6 to 16, a title of 0.105
  // kept within 10 to 17, and a cell of one sixteenth rounded down to whole pixels, at least one.
  // For 60 points at 1.5, 3.75 points are 5.625 pixels, so the cell is 5 pixels.
  for (const Case& c :
       {Case{128, 1, 10.88f, 8, 13.44f}, Case{300, 1, 16, 18, 17}, Case{200, 2, 16, 12.5f, 17},
        Case{15, 2, 6, 0.5f, 10}, Case{10, 1, 6, 1, 10}, Case{60, 1.5f, 6, 5 / 1.5f, 10}}) {
    const PlateLayout l =
        ui::covers::plate_layout(rect_at(0, 0, c.width, 160), c.pixels_per_point, std::nullopt);
    EXPECT_FLOAT_EQ(l.margin, c.margin) << c.width;
    EXPECT_FLOAT_EQ(l.cell, c.cell) << c.width << " at " << c.pixels_per_point;
    EXPECT_FLOAT_EQ(l.title_size, c.title_size) << c.width;
    EXPECT_FLOAT_EQ(l.text_width, c.width - 2 * c.margin) << c.width;
  }
  EXPECT_FLOAT_EQ(ui::covers::plate_subtitle_size(128), 0.86f * 13.44f);
  // 0.86 of the 10-point title would be 8.6, so the lower limit of 10 applies.
  EXPECT_FLOAT_EQ(ui::covers::plate_subtitle_size(60), 10);
}

TEST(PlateLayout, TitleRowsFitTheSpaceLeftAndNeverFallBelowOne) {
  struct Case {
    float height;
    std::optional<float> subtitle;
    int rows;
  };
  // 128 wide at one pixel per point: the figure and margins take 91.76
  // points, a row 16.8.
  for (const Case& c :
       {Case{160, std::nullopt, 3}, Case{300, std::nullopt, 3}, Case{130, std::nullopt, 2},
        Case{130, 14.0f, 1}, Case{160, 12.0f, 3}, Case{100, std::nullopt, 1},
        Case{40, std::nullopt, 1}, Case{40, 30.0f, 1}}) {
    // At height 160, 68.24 points remain, enough for four rows, yet three is the most given. At
    // 130, 38.24 points hold two; a 14-point subtitle takes enough of that to leave one.
    const PlateLayout l = ui::covers::plate_layout(rect_at(0, 0, 128, c.height), 1, c.subtitle);
    EXPECT_EQ(l.title_rows, c.rows) << c.height << " " << c.subtitle.value_or(-1);
  }
}

TEST(PlateLayout, PlacesSnapToPixelsAndTextSitsOnTheBottomMargin) {
  const PlateLayout l = ui::covers::plate_layout(rect_at(10.3f, 20.2f, 128, 160), 2, 12.0f);
  // (10.3 + 10.88) · 2 = 42.36 → 42 pixels; (20.2 + 10.88) · 2 = 62.16 → 62.
  EXPECT_FLOAT_EQ(l.figure_x, 21.0f);
  EXPECT_FLOAT_EQ(l.figure_y, 31.0f);
  // Text positions are not snapped: the left edge stays at 21.18 while the figure starts at 21.
  EXPECT_FLOAT_EQ(l.text_left, 10.3f + 10.88f);
  // The reserve is the 12-point subtitle plus 2, and the title's bottom edge moves up by that
  // amount.
  EXPECT_FLOAT_EQ(l.subtitle_reserve, 14);
  EXPECT_FLOAT_EQ(l.subtitle_bottom, 180.2f - 10.88f);
  EXPECT_FLOAT_EQ(l.title_bottom, 180.2f - 10.88f - 14);
}

TEST(PlateLayout, OneInkRectanglePerRunOfCells) {
  const PlateLayout l = ui::covers::plate_layout(rect_at(0, 0, 160, 200), 1, std::nullopt);
  ASSERT_FLOAT_EQ(l.cell, 10);
  // Row 0: the leftmost cell and the three rightmost; row 1: all eight;
  // row 7: the middle pair.
  const std::uint64_t figure = 0x87ull | (0xFFull << 8) | (0x18ull << 56);
  // Bit 7 is the leftmost column. Row 0 is lopsided, unlike the symmetric figures made from
  // titles, so drawing it mirrored would fail here.
  const std::vector<Rect> rects = ui::covers::figure_rects(l, figure);
  const float x = l.figure_x, y = l.figure_y;
  const std::vector<Rect> expected = {
      Rect{x, y, x + 10, y + 10},
      Rect{x + 50, y, x + 80, y + 10},
      Rect{x, y + 10, x + 80, y + 20},
      Rect{x + 30, y + 70, x + 50, y + 80},
  };
  // The comparison includes order: rows from top to bottom, and runs from left to right within a
  // row.
  EXPECT_EQ(rects, expected);
  EXPECT_TRUE(ui::covers::figure_rects(l, 0).empty());
}

}  // namespace
