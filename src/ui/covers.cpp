/*
 * Turns a game's title and system into a flat plate with a pastel colour, a small figure and
 * wrapped text. Colours go from an sRGB accent to linear light, through HSV, and back; the figure
 * comes from hashing the title and drawing random rows from the hash. `paint_plate` measures the
 * subtitle first, because the layout depends on its height, then draws fill, figure and text in
 * that order. It takes the figure as an argument, so a caller can compute it once and keep it.
 */
#include "ui/covers.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <optional>
#include <string>
#include <string_view>

#include "artwork/artwork.h"
#include "rom_manager/profile.h"

namespace ui::covers {

namespace {

// The sRGB transfer function on 0-255 channel values, in single precision so
// the colours match those the rest of the interface computes.
float srgb_to_linear(std::uint8_t value) {
  // The constants are the standard curve scaled to 0-255: 3294.6 is 12.92 * 255, 14.025 is 0.055 *
  // 255 and 269.025 is 1.055 * 255. The curve's switch at 0.04045 falls at about 10.3, so whole
  // values up to 10 take the straight part.
  const float v = static_cast<float>(value);
  if (v <= 10.0f) return v / 3294.6f;
  return std::pow((v + 14.025f) / 269.025f, 2.4f);
}

std::uint8_t linear_to_srgb(float l) {
  // Written as a negation so that NaN also ends here and never reaches a cast.
  if (!(l > 0.0f)) return 0;
  if (l <= 0.0031308f) return static_cast<std::uint8_t>(l * 3294.6f + 0.5f);
  if (l <= 1.0f) {
    // The added 0.5 makes the cast round to nearest. At 1.0 the sum is 255.5, which the minimum
    // brings back to 255.
    const float v = 269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f + 0.5f;
    return static_cast<std::uint8_t>(std::min(v, 255.0f));
  }
  return 255;
}

struct Hsv {
  float h = 0, s = 0, v = 0;
};

// Hue runs from 0 to 1, with red at 0, green at 1/3 and blue at 2/3. A grey returns early with hue
// 0, which avoids dividing by a zero span, and black gets saturation 0 for the same reason.
Hsv to_hsv(float r, float g, float b) {
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  Hsv out;
  out.v = max;
  out.s = max == 0.0f ? 0.0f : 1.0f - min / max;
  if (min == max) return out;
  const float span = 6.0f * (max - min);
  float h;
  if (max == r) {
    h = (g - b) / span;
  } else if (max == g) {
    h = (b - r) / span + 1.0f / 3.0f;
  } else {
    h = (r - g) / span + 2.0f / 3.0f;
  }
  // Red with more blue than green gives a negative hue, which wraps round: (1, 0, 0.5) gives
  // -0.083 and so 0.917.
  h += 1.0f;
  out.h = h - std::floor(h);
  return out;
}

void from_hsv(const Hsv& c, float& r, float& g, float& b) {
  const float scaled = 6.0f * c.h;
  const float sector_f = std::floor(scaled);
  // The remainder folds a hue of exactly 1.0, sector 6, back to red.
  const int sector = static_cast<int>(sector_f) % 6;
  const float f = scaled - sector_f;
  const float p = c.v * (1.0f - c.s);
  const float q = c.v * (1.0f - f * c.s);
  const float t = c.v * (1.0f - (1.0f - f) * c.s);
  switch (sector) {
    case 0:
      r = c.v, g = t, b = p;
      break;
    case 1:
      r = q, g = c.v, b = p;
      break;
    case 2:
      r = p, g = c.v, b = t;
      break;
    case 3:
      r = p, g = q, b = c.v;
      break;
    case 4:
      r = t, g = p, b = c.v;
      break;
    default:
      r = c.v, g = p, b = q;
      break;
  }
}

// Keeps the hue, sets the brightest channel to 0.93 in linear light and holds the saturation
// between 0.30 and 0.55, so dark ink reads on any accent. The lower limit applies to a pure grey
// too, whose hue of 0 then makes it faintly red.
theme::Color pastel(rom_manager::profile::Rgb start) {
  Hsv hsv = to_hsv(srgb_to_linear(start.r), srgb_to_linear(start.g), srgb_to_linear(start.b));
  hsv.s = std::clamp(2.2f * hsv.s, 0.30f, 0.55f);
  hsv.v = 0.93f;
  float r = 0, g = 0, b = 0;
  from_hsv(hsv, r, g, b);
  return theme::Color{linear_to_srgb(r), linear_to_srgb(g), linear_to_srgb(b), 255};
}

}  // namespace

theme::Color system_color(rom_manager::System system) {
  using rom_manager::System;
  if (system == System::Nes) return theme::Color::rgb(0xFF6B5E);
  if (system == System::GameBoy) return theme::Color::rgb(0x8FD46A);
  // Used when the system has no profile. This grey leans slightly to blue, so its saturation of
  // about 0.17 grows to 0.37 and the plate is pale blue.
  rom_manager::profile::Rgb start{0x49, 0x4B, 0x50};
  if (const auto* profile = rom_manager::profile::profile(system)) start = profile->color;
  return pastel(start);
}

theme::Color entry_color(const rom_manager::RomEntry& entry) {
  if (entry.system == rom_manager::System::GameBoy) {
    if (artwork::cover_extension(entry.path) == "gbc") return theme::Color::rgb(0x7FA8FF);
  }
  return system_color(entry.system);
}

// ---- Plates ----

namespace {

constexpr theme::Color INK = theme::Color::rgb(0x1D1D1F);

// xorshift64; a draw is the top 24 bits of the new state.
struct FigureRandom {
  std::uint64_t x;
  std::uint64_t step() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return x;
  }
  std::uint32_t draw() { return static_cast<std::uint32_t>(step() >> 40); }
};

// Draw thresholds out of 2^24: how likely each mirrored column pair is set.
struct RowOdds {
  std::uint32_t outer, second, third, middle;
};
// Chances of about 16.5, 28.6, 40.7 and 49.5 percent, 0.55 times those of the inner rows, so the
// figure thins out at its top and bottom.
constexpr RowOdds EDGE_ROW{2768241, 4798284, 6828327, 8304722};
// Chances of 30, 52, 74 and 90 percent: cells fill more often towards the middle.
constexpr RowOdds INNER_ROW{5033165, 8724152, 12415140, 15099494};

// Takes four draws whatever comes up. The order and number of draws are part of the result:
// changing them gives existing titles a different figure.
std::uint8_t figure_row(FigureRandom& random, const RowOdds& odds) {
  std::uint8_t row = 0;
  if (random.draw() < odds.outer) row |= 0x81;
  if (random.draw() < odds.second) row |= 0x42;
  if (random.draw() < odds.third) row |= 0x24;
  if (random.draw() < odds.middle) row |= 0x18;
  return row;
}

float clampf(float v, float lo, float hi) { return std::min(std::max(v, lo), hi); }

ImVec2 at(float x, float y) { return ImVec2(x, y); }

}  // namespace

std::vector<std::string> plate_title_lines(ImFont* font, float size, std::string_view title,
                                           float width, int rows) {
  std::vector<std::string> lines;
  const float scale = size / font->FontSize;
  const char* s = title.data();
  const char* end = title.data() + title.size();
  auto skip_blanks = [&] {
    while (s < end && (*s == ' ' || *s == '\t')) ++s;
    if (s < end && *s == '\n') ++s;
  };
  while (s < end && static_cast<int>(lines.size()) < rows) {
    // Both adjustments below keep the loop moving forward: the forced step takes one byte, and the
    // next line extends it over UTF-8 continuation bytes (10xxxxxx), so a line never ends inside a
    // character.
    const char* line_end = font->CalcWordWrapPositionA(scale, s, end, width);
    // A single character wider than the line still takes one.
    if (line_end == s) line_end = s + 1;
    while (line_end < end && (static_cast<unsigned char>(*line_end) & 0xC0) == 0x80) ++line_end;
    std::string line(s, line_end);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\n')) line.pop_back();
    lines.push_back(std::move(line));
    s = line_end;
    skip_blanks();
  }
  // Text is left over only if the rows ran out. Spaces after the last line are already skipped, so
  // a title that merely ends in spaces gets no ellipsis.
  if (s < end && !lines.empty()) {
    std::string& last = lines.back();
    const std::string_view ellipsis = "\xE2\x80\xA6";
    auto fits = [&](const std::string& text) {
      const std::string shown = text + std::string(ellipsis);
      return font->CalcTextSizeA(size, FLT_MAX, 0, shown.data(), shown.data() + shown.size()).x <=
             width;
    };
    while (!last.empty() && !fits(last)) {
      // For a final two-byte character the cut first lands on its second byte and steps back to
      // the first, so both go. If even the ellipsis alone is too wide, the line empties and the
      // ellipsis is added all the same.
      std::size_t cut = last.size() - 1;
      while (cut > 0 && (static_cast<unsigned char>(last[cut]) & 0xC0) == 0x80) --cut;
      last.resize(cut);
    }
    while (!last.empty() && last.back() == ' ') last.pop_back();
    last += ellipsis;
  }
  return lines;
}

std::uint64_t plate_figure(std::string_view title) {
  // 64-bit FNV-1a over the raw bytes, so case and spelling matter. It is the same in each run,
  // which std::hash does not promise.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (const char c : title) {
    // Without the cast, a byte above 0x7F would be sign-extended where char is signed and would
    // flip the upper bits as well.
    hash ^= static_cast<unsigned char>(c);
    hash *= 0x100000001b3ull;
  }
  // xorshift stays at zero forever from a zero state.
  FigureRandom random{hash == 0 ? 0x9e3779b97f4a7c15ull : hash};
  for (int i = 0; i < 4; ++i) random.step();

  std::uint8_t rows[8];
  rows[0] = figure_row(random, EDGE_ROW);
  for (int r = 1; r <= 6; ++r) rows[r] = figure_row(random, INNER_ROW);
  rows[7] = figure_row(random, EDGE_ROW);

  // `eyes` is 2 or 3, so its neighbours stay within rows 1 to 4. 0x5A sets columns 1, 3, 4 and 6
  // and leaves 2 and 5 empty as the eyes, while the outer pair stays as drawn. 0x3C fills columns
  // 2 to 5 above and below, which closes the holes.
  const int eyes = 2 + static_cast<int>(random.step() & 1);
  rows[eyes] = static_cast<std::uint8_t>((rows[eyes] & 0x81) | 0x5A);
  rows[eyes - 1] |= 0x3C;
  rows[eyes + 1] |= 0x3C;

  std::uint64_t figure = 0;
  for (int r = 0; r < 8; ++r) figure |= static_cast<std::uint64_t>(rows[r]) << (8 * r);
  return figure;
}

float plate_subtitle_size(float width) {
  // A width of 150 gives 0.86 * 15.75 = 13.5; a width of 100 gives 9.03, which is raised to 10.
  return std::max(0.86f * clampf(0.105f * width, 10.0f, 17.0f), 10.0f);
}

PlateLayout plate_layout(const Rect& rect, float pixels_per_point,
                         std::optional<float> subtitle_height) {
  const float s = pixels_per_point > 0 ? pixels_per_point : 1.0f;
  const float w = rect.width();
  const float h = rect.height();
  PlateLayout out;
  out.margin = clampf(0.085f * w, 6.0f, 16.0f);
  // Half the plate's width shared by eight cells, rounded down to whole physical pixels but at
  // least one: 160 points at scale 2 give floor(320 / 16) / 2 = 10 points.
  out.cell = std::max(std::floor(w * s / 16.0f) / s, 1.0f / s);
  out.figure_x = std::round((rect.min_x + out.margin) * s) / s;
  out.figure_y = std::round((rect.min_y + out.margin) * s) / s;
  out.title_size = clampf(0.105f * w, 10.0f, 17.0f);
  out.subtitle_size = plate_subtitle_size(w);
  out.subtitle_reserve = subtitle_height ? *subtitle_height + 2.0f : 0.0f;
  // The height left between the figure and the subtitle, in rows of 1.25 title sizes. A 160 by 160
  // plate at scale 1 has margin 13.6, cell 10 and title size 16.8: 46.8 / 21 gives 2 rows, and a
  // subtitle 14 high reserves 16 and leaves 1.
  const float rows =
      std::floor((h - 2.0f * out.margin - 8.0f * out.cell - 6.0f - out.subtitle_reserve) /
                 (1.25f * out.title_size));
  // A plate too short for any row still shows one, over the figure if need be.
  out.title_rows = rows >= 1.0f ? static_cast<int>(std::min(rows, 3.0f)) : 1;
  out.text_left = rect.min_x + out.margin;
  out.text_width = w - 2.0f * out.margin;
  out.title_bottom = rect.max_y - out.margin - out.subtitle_reserve;
  out.subtitle_bottom = rect.max_y - out.margin;
  return out;
}

std::vector<Rect> figure_rects(const PlateLayout& layout, std::uint64_t figure) {
  std::vector<Rect> rects;
  const float c = layout.cell;
  // A row of 0xE7 gives two rectangles, columns 0 to 2 and 5 to 7; an empty row gives none.
  for (int r = 0; r < 8; ++r) {
    const auto row = static_cast<std::uint8_t>(figure >> (8 * r));
    int column = 0;
    while (column < 8) {
      if (!(row & (0x80 >> column))) {
        ++column;
        continue;
      }
      const int first = column;
      while (column < 8 && (row & (0x80 >> column))) ++column;
      rects.push_back(Rect{layout.figure_x + static_cast<float>(first) * c,
                           layout.figure_y + static_cast<float>(r) * c,
                           layout.figure_x + static_cast<float>(column) * c,
                           layout.figure_y + static_cast<float>(r + 1) * c});
    }
  }
  return rects;
}

void paint_plate(ImDrawList* painter, const Rect& rect, theme::Color color, std::uint64_t figure,
                 std::string_view title, std::optional<std::string_view> subtitle) {
  const float w = rect.width();
  std::optional<float> subtitle_height;
  ImVec2 subtitle_extent(0, 0);
  const float subtitle_size = plate_subtitle_size(w);
  ImFont* regular = theme::font_for(theme::Family::Proportional, subtitle_size);
  // An empty subtitle that is given still takes part in the layout; it is only left out of the
  // drawing.
  if (subtitle) {
    subtitle_extent = regular->CalcTextSizeA(subtitle_size, FLT_MAX, 0, subtitle->data(),
                                             subtitle->data() + subtitle->size());
    subtitle_height = subtitle_extent.y;
  }
  const PlateLayout layout =
      plate_layout(rect, ImGui::GetIO().DisplayFramebufferScale.x, subtitle_height);

  painter->AddRectFilled(at(rect.min_x, rect.min_y), at(rect.max_x, rect.max_y), color.to_imgui(),
                         10.0f, ImDrawFlags_RoundCornersAll);
  const ImU32 ink = INK.to_imgui();
  for (const Rect& cell : figure_rects(layout, figure)) {
    painter->AddRectFilled(at(cell.min_x, cell.min_y), at(cell.max_x, cell.max_y), ink);
  }

  ImFont* strong = theme::font_for(theme::Family::Strong, layout.title_size);
  const std::vector<std::string> lines =
      plate_title_lines(strong, layout.title_size, title, layout.text_width, layout.title_rows);
  // The block hangs from its bottom edge, so a shorter title starts lower: two lines of size 16
  // above a bottom of 200 start at 168.
  float y = layout.title_bottom - static_cast<float>(lines.size()) * layout.title_size;
  for (const std::string& line : lines) {
    if (!line.empty()) {
      painter->AddText(strong, layout.title_size, at(layout.text_left, y), ink, line.data(),
                       line.data() + line.size());
    }
    y += layout.title_size;
  }
  if (subtitle && !subtitle->empty()) {
    painter->AddText(regular, subtitle_size,
                     at(layout.text_left, layout.subtitle_bottom - subtitle_extent.y), ink,
                     subtitle->data(), subtitle->data() + subtitle->size());
  }
}

}  // namespace ui::covers
