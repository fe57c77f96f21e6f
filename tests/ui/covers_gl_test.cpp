// Plates on a real display: the painted fill, figure and title sampled from
// a captured frame, and the title's wrapping with the window's own fonts.

#include <gtest/gtest.h>
#include <imgui.h>

#include <cfloat>
#include <optional>
#include <string>

#include "gl_harness.h"
#include "support/pictures.h"
#include "support/temp_dir.h"
#include "text/utf8.h"
#include "ui/covers.h"
#include "ui/covers/gl_textures.h"
#include "ui/framework/capture.h"
#include "ui/framework/panels.h"

namespace {

using namespace ui_test;
namespace capture = ui::framework::capture;
namespace covers = ui::covers;
using fw::event_loop::Frame;

bool same(capture::Pixel p, ui::theme::Color c, int tolerance = 2) {
  return std::abs(p.r - c.r) <= tolerance && std::abs(p.g - c.g) <= tolerance &&
         std::abs(p.b - c.b) <= tolerance;
}

constexpr ui::theme::Color PLATE = ui::theme::Color::rgb(0x8FD46A);
constexpr ui::theme::Color INK = ui::theme::Color::rgb(0x1D1D1F);

TEST(PlatePainting, FillFigureAndTitleLandWhereTheLayoutSays) {
  const covers::Rect rect{40, 40, 40 + 128, 40 + 160};
  // Row 0 full, row 1 empty, row 2 only the outer pair.
  const std::uint64_t figure = 0xFFull | (0x81ull << 16);
  std::optional<capture::Image> image;
  float pixels_per_point = 0;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    ui::framework::panels::central(f.main(), "plates", [&] {
      pixels_per_point = ImGui::GetIO().DisplayFramebufferScale.x;
      covers::paint_plate(ImGui::GetWindowDrawList(), rect, PLATE, figure, "Link's Awakening DX",
                          std::string_view(".gb"));
    });
    if (f.frame_number() == 3) f.main().capture_frame([&](const capture::Image& i) { image = i; });
    if (f.frame_number() == 4) f.quit();
  });
  ASSERT_TRUE(image);
  ASSERT_EQ(pixels_per_point, 1.0f);
  const covers::PlateLayout l = covers::plate_layout(rect, 1, std::nullopt);
  auto px = [&](float x, float y) { return image->at(static_cast<int>(x), static_cast<int>(y)); };
  const float c = l.cell;

  // The corner is rounded off; just inside the edges is plate.
  EXPECT_FALSE(same(px(rect.min_x, rect.min_y), PLATE));
  EXPECT_TRUE(same(px(rect.min_x + 12, rect.min_y + 1), PLATE));
  EXPECT_TRUE(same(px(rect.max_x - 6, rect.min_y + 40), PLATE));
  // Row 0 is ink across all eight cells; row 1 none; row 2 only its ends.
  for (int column = 0; column < 8; ++column) {
    EXPECT_TRUE(same(px(l.figure_x + (column + 0.5f) * c, l.figure_y + 0.5f * c), INK)) << column;
    EXPECT_TRUE(same(px(l.figure_x + (column + 0.5f) * c, l.figure_y + 1.5f * c), PLATE)) << column;
  }
  EXPECT_TRUE(same(px(l.figure_x + 0.5f * c, l.figure_y + 2.5f * c), INK));
  EXPECT_TRUE(same(px(l.figure_x + 3.5f * c, l.figure_y + 2.5f * c), PLATE));
  EXPECT_TRUE(same(px(l.figure_x + 7.5f * c, l.figure_y + 2.5f * c), INK));

  // Title ink sits above the subtitle's reserve, subtitle ink below it, and
  // nothing is painted in the bottom margin or between text and right edge.
  // Small text is antialiased: any pixel well darker than the plate counts.
  auto ink_in = [&](float top, float bottom, float left, float right) {
    for (int y = static_cast<int>(top); y < static_cast<int>(bottom); ++y)
      for (int x = static_cast<int>(left); x < static_cast<int>(right); ++x) {
        const capture::Pixel p = image->at(x, y);
        if (p.r + p.g + p.b < 300) return true;
      }
    return false;
  };
  const float subtitle_top = rect.max_y - l.margin - 14;
  EXPECT_TRUE(ink_in(rect.max_y - 70, subtitle_top - 2, l.text_left, l.text_left + l.text_width));
  EXPECT_TRUE(ink_in(subtitle_top, rect.max_y - l.margin, l.text_left, l.text_left + 30));
  EXPECT_FALSE(ink_in(rect.max_y - l.margin + 2, rect.max_y - 1, rect.min_x + 10, rect.max_x - 10));
  EXPECT_FALSE(ink_in(rect.max_y - 70, rect.max_y - 1, rect.max_x - l.margin + 2, rect.max_x - 2));
}

TEST(PlatePainting, TitlesWrapIntoTheAllowedRowsAndMarkTheCut) {
  struct Case {
    const char* title;
    float width;
    int rows;
  };
  const Case cases[] = {
      {"Tetris", 100, 3},
      {"The Legend of Zelda: A Link to the Past", 100, 3},
      {"The Legend of Zelda: A Link to the Past", 100, 1},
      {"Supercalifragilisticexpialidocious", 40, 2},
      {"Pokémon Édition Émeraude Spéciale Ñandú Über", 60, 2},
      {"", 100, 3},
  };
  run_script(test_options(), [&](Frame& f) {
    const float size = 13.44f;
    ImFont* font = ui::theme::font_for(ui::theme::Family::Strong, size);
    auto width_of = [&](const std::string& s) {
      return font->CalcTextSizeA(size, FLT_MAX, 0, s.data(), s.data() + s.size()).x;
    };
    for (const Case& c : cases) {
      const auto lines = covers::plate_title_lines(font, size, c.title, c.width, c.rows);
      SCOPED_TRACE(c.title);
      ASSERT_LE(static_cast<int>(lines.size()), c.rows);
      std::string joined;
      for (const std::string& line : lines) {
        EXPECT_TRUE(text::is_valid_utf8(line)) << line;
        EXPECT_FALSE(line.empty());
        EXPECT_LE(width_of(line), c.width) << line;
        joined += line;
      }
      const std::string title = c.title;
      std::string compact;
      for (char ch : title)
        if (ch != ' ') compact += ch;
      std::string compact_joined;
      for (char ch : joined)
        if (ch != ' ') compact_joined += ch;
      const std::string ellipsis = "\xE2\x80\xA6";
      if (compact_joined == compact) continue;  // everything fit
      // Cut: the shown text is a prefix of the title followed by "…", and the
      // marked line still fits.
      ASSERT_GE(compact_joined.size(), ellipsis.size());
      EXPECT_EQ(compact_joined.substr(compact_joined.size() - ellipsis.size()), ellipsis);
      const std::string shown = compact_joined.substr(0, compact_joined.size() - ellipsis.size());
      EXPECT_EQ(compact.substr(0, shown.size()), shown);
      EXPECT_EQ(static_cast<int>(lines.size()), c.rows);
      EXPECT_LE(width_of(lines.back()), c.width);
    }
    // A title that fits is never marked, and the empty title has no lines.
    EXPECT_EQ(covers::plate_title_lines(font, size, "Tetris", 100, 3),
              std::vector<std::string>{"Tetris"});
    EXPECT_TRUE(covers::plate_title_lines(font, size, "", 100, 3).empty());
    const auto zelda =
        covers::plate_title_lines(font, size, "The Legend of Zelda: A Link to the Past", 100, 1);
    ASSERT_EQ(zelda.size(), 1u);
    EXPECT_TRUE(zelda[0].starts_with("The Legend"));
    f.quit();
  });
}

// A cover file on disk becomes a real texture that ImGui draws; dropping the
// cache frees it.
TEST(CoverTextures, ACachedCoverIsDrawnFromARealTexture) {
  test_support::TempDir dir;
  rom_manager::RomEntry game;
  game.id = "0a1b";
  game.system = rom_manager::System::Nes;
  game.title = "Tetris";
  game.path = dir / "roms" / "0a1b" / "Tetris.nes";
  test_support::write_file(dir / "covers" / "Tetris.png",
                           test_support::png_bytes(16, 16, {20, 200, 90, 255}));

  auto textures = std::make_unique<covers::GlCoverTextures>();
  covers::GlCoverTextures* store = textures.get();
  covers::CoverCache::Parts parts;
  parts.textures = std::move(textures);
  std::optional<covers::CoverCache> cache =
      covers::CoverCache::create(dir.path(), std::move(parts));
  cache->set_downloads_enabled(false);

  std::optional<covers::CoverTexture> shown;
  std::optional<capture::Image> image;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    ui::framework::panels::central(f.main(), "grid", [&] {
      shown = cache->cover_for(covers::cover_pass(f), game);
      if (shown) {
        ImGui::SetCursorScreenPos(ImVec2(50, 50));
        ImGui::Image(shown->id, ImVec2(64, 64));
      }
    });
    if (f.frame_number() == 3) f.main().capture_frame([&](const capture::Image& i) { image = i; });
    if (f.frame_number() == 4) {
      EXPECT_EQ(store->live(), 1u);
      cache.reset();
      f.quit();
    }
  });
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->width, 16);
  EXPECT_EQ(shown->height, 16);
  ASSERT_TRUE(image);
  EXPECT_TRUE(same(image->at(80, 80), ui::theme::Color::rgb(0x14C85A)));
  EXPECT_FALSE(cache);
}

}  // namespace
