/*
 * Builds a controller picture from a system's button list and draws it with ImGui. `paint` gets
 * the shapes from `layout`, then asks `style` for the colours of each one, flattens them against
 * the fill behind it, and draws fill, outline and label in list order. Positions are fractions of
 * the body rectangle, so the picture scales with its area, while stroke widths and most label
 * sizes are fixed. Nothing is kept between calls: the palette and the mapping are read afresh each
 * time.
 */
#include "ui/controller_diagram.h"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace ui::controller_diagram {

using rom_manager::System;

namespace {

bool contains(const std::vector<uint32_t>& buttons, uint32_t id) {
  return std::find(buttons.begin(), buttons.end(), id) != buttons.end();
}

// The fractions may lie outside 0 to 1: y from -0.10 to 0 gives a box that stands on the top edge
// of `b`, a tenth of its height tall.
Rect span(const Rect& b, float x0, float x1, float y0, float y1) {
  return {b.min_x + x0 * b.width(), b.min_y + y0 * b.height(), b.min_x + x1 * b.width(),
          b.min_y + y1 * b.height()};
}

Rect around(float cx, float cy, float width, float height) {
  return {cx - width / 2, cy - height / 2, cx + width / 2, cy + height / 2};
}

// A premultiplied colour laid over an opaque one. The picture always sits on
// the panel's own fills, so its translucent buttons are drawn as the opaque
// result: ImGui blends straight alpha, which cannot show a premultiplied
// colour brighter than its alpha (the dark palette's green would turn grey).
theme::Color over(theme::Color premultiplied, theme::Color under) {
  // The sum can pass 255 when the colour is brighter than its alpha, so it is clamped before the
  // narrowing cast. For example, 100 at alpha 128 over 200 gives 100 + round(200 * 127 / 255) =
  // 200.
  auto channel = [&](uint8_t top, uint8_t bottom) {
    return static_cast<uint8_t>(
        std::min<long>(255, top + std::lround(bottom * (255 - premultiplied.a) / 255.0)));
  };
  return {channel(premultiplied.r, under.r), channel(premultiplied.g, under.g),
          channel(premultiplied.b, under.b), 255};
}

theme::Color premultiply(theme::Color c) {
  // 200 at alpha 128 becomes round(100.4) = 100; the alpha itself is passed on unchanged.
  auto channel = [&](uint8_t v) { return static_cast<uint8_t>(std::lround(v * c.a / 255.0)); };
  return {channel(c.r), channel(c.g), channel(c.b), c.a};
}

void centred_text(ImDrawList* dl, float size, float cx, float cy, theme::Color color,
                  std::string_view text) {
  ImFont* font = theme::font_for(theme::Family::Proportional);
  // Measured without a width limit or wrapping. The corner is rounded to whole coordinates below,
  // so the text can sit up to half a point off the true centre.
  const ImVec2 extent =
      font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
  dl->AddText(font, size, ImVec2(std::round(cx - extent.x / 2), std::round(cy - extent.y / 2)),
              color.to_imgui(), text.data(), text.data() + text.size());
}

}  // namespace

// `layout` reads the result by position, so the order must stay below, right, left, above. All
// four entries are filled even for a system with fewer buttons; `layout` leaves out those whose id
// is not in the button list.
std::array<std::string_view, 4> face_labels(System system) {
  switch (system) {
    case System::Sms:
    case System::GameGear:
      return {"1", "2", "Y", "X"};
    case System::PlayStation:
    case System::Psp:
      return {"\xE2\x9C\x95", "\xE2\x97\x8B", "\xE2\x96\xA1", "\xE2\x96\xB3"};  // ✕ ○ □ △
    case System::NeoGeo:
      return {"A", "B", "C", "D"};
    case System::SegaSaturn:
      return {"A", "B", "X", "Y"};
    default:
      return {"B", "A", "Y", "X"};
  }
}

Layout layout(const Rect& d, System system, const std::vector<uint32_t>& buttons) {
  Layout out;
  const float w = d.width(), h = d.height();
  // For an area of 400 by 250 the body is 368 by 210 and its corner radius round(46.2) = 46.
  out.body = {d.min_x + 0.04f * w, d.min_y + 0.08f * h, d.max_x - 0.04f * w, d.max_y - 0.08f * h};
  const Rect& b = out.body;
  const float bw = b.width(), bh = b.height();
  out.body_radius = std::round(0.22f * bh);

  // Shoulders: with a second pair the first reads L1 / R1.
  const bool second_pair = contains(buttons, 12);
  struct Shoulder {
    uint32_t id;
    std::string_view label;
    float x0, x1, y0, y1;
  };
  // The second pair ends at exactly 0.0, the body's top edge. `paint` compares against that edge
  // to choose the colour behind a shape, so moving these boxes down changes how they are blended.
  const Shoulder shoulders[] = {
      {12, "L2", 0.10f, 0.26f, -0.10f, 0.0f},
      {13, "R2", 0.74f, 0.90f, -0.10f, 0.0f},
      {10, second_pair ? "L1" : "L", 0.10f, 0.26f, 0.02f, 0.13f},
      {11, second_pair ? "R1" : "R", 0.74f, 0.90f, 0.02f, 0.13f},
  };
  for (const Shoulder& s : shoulders) {
    if (!contains(buttons, s.id)) continue;
    out.shapes.push_back({Shape::Kind::Box, s.id, span(b, s.x0, s.x1, s.y0, s.y1), 5, 1.2f,
                          std::string(s.label), 11});
  }

  // The D-pad is always there: every system has the four directions.
  const float dx = b.min_x + 0.24f * bw, dy = b.min_y + 0.52f * bh;
  // All three scale with the width, so the cross stays even whatever the body's proportions. An
  // arm runs from 0.0235 to 0.0865 of the width away from the centre, and its neighbours reach
  // 0.0225 sideways, so the arms never overlap.
  const float offset = 0.055f * bw, across = 0.045f * bw, along = 0.063f * bw;
  out.shapes.push_back(
      {Shape::Kind::Arm, 4, around(dx, dy - offset, across, along), 3, 1.2f, "", 0});
  out.shapes.push_back(
      {Shape::Kind::Arm, 5, around(dx, dy + offset, across, along), 3, 1.2f, "", 0});
  out.shapes.push_back(
      {Shape::Kind::Arm, 6, around(dx - offset, dy, along, across), 3, 1.2f, "", 0});
  out.shapes.push_back(
      {Shape::Kind::Arm, 7, around(dx + offset, dy, along, across), 3, 1.2f, "", 0});
  out.hub_x = dx;
  out.hub_y = dy;
  // 0.02475 of the width, just past the arms' inner ends at 0.0235, so the hub closes the gap in
  // the middle.
  out.hub_radius = 0.55f * across;

  const float pill_w = 0.11f * bw, pill_h = 0.10f * bh;
  // The same height as the D-pad's centre, 0.52 of the body. The pills' centres are 0.16 of the
  // width apart and each is 0.11 wide, which leaves 0.05 between them.
  const float pill_y = b.centre_y() + 0.02f * bh;
  const float pill_radius = std::round(0.45f * pill_h);
  if (contains(buttons, 2)) {
    out.shapes.push_back({Shape::Kind::Pill, 2,
                          around(b.centre_x() - 0.08f * bw, pill_y, pill_w, pill_h), pill_radius,
                          1.2f, "Select", 10});
  }
  if (contains(buttons, 3)) {
    out.shapes.push_back({Shape::Kind::Pill, 3,
                          around(b.centre_x() + 0.08f * bw, pill_y, pill_w, pill_h), pill_radius,
                          1.2f, "Start", 10});
  }

  const float fx = b.min_x + 0.76f * bw, fy = dy;
  // Neighbouring discs are about 0.106 of the width apart, centre to centre, and 0.084 across, so
  // they do not touch.
  const float r = 0.042f * bw, gap = 0.075f * bw;
  // The label follows the disc for body widths from about 195 to 303 and keeps to 9 or 14 outside
  // that range.
  const float label_size = std::clamp(1.1f * r, 9.0f, 14.0f);
  const auto labels = face_labels(system);
  struct Face {
    uint32_t id;
    float cx, cy;
    std::string_view label;
  };
  const Face faces[] = {
      {0, fx, fy + gap, labels[0]},
      {8, fx + gap, fy, labels[1]},
      {1, fx - gap, fy, labels[2]},
      {9, fx, fy - gap, labels[3]},
  };
  for (const Face& f : faces) {
    if (!contains(buttons, f.id)) continue;
    out.shapes.push_back({Shape::Kind::Disc, f.id, around(f.cx, f.cy, 2 * r, 2 * r), r, 1.5f,
                          std::string(f.label), label_size});
  }
  return out;
}

ButtonStyle Diagram::style(uint32_t id) const {
  const theme::Palette& p = theme::palette();
  // Being asked for wins over being bound, so a button that already has a source still pulses when
  // it is asked for again.
  if (active && id == asked_id) {
    // The fill's alpha runs from 70 to 200; a pulse of 0.55 gives 110. The fill is translucent
    // here and `paint` makes it opaque.
    const float strength = std::clamp(pulse, 0.35f, 1.0f);
    return {premultiply(p.text.with_alpha(static_cast<uint8_t>(std::lround(strength * 200)))),
            p.text, p.background};
  }
  if (!input::mapping::sources_for_button(map, gamepad, id).empty()) {
    return {theme::scale_linear(p.success, 0.28f), theme::scale_linear(p.success, 0.70f), p.text};
  }
  return {p.surface, p.border, p.text_tertiary};
}

void Diagram::paint(const Rect& area, System system) const {
  // Also catches an area with a negative size.
  if (area.width() < 1 || area.height() < 1) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const theme::Palette& p = theme::palette();
  const Layout l = layout(area, system, input::mapping::system_buttons(system));
  const ImVec2 body_min(l.body.min_x, l.body.min_y), body_max(l.body.max_x, l.body.max_y);
  dl->AddRectFilled(body_min, body_max, p.card.to_imgui(), l.body_radius);
  dl->AddRect(body_min, body_max, p.border.to_imgui(), l.body_radius, 0, 1.5f);

  for (const Shape& s : l.shapes) {
    const ButtonStyle style_of = style(s.id);
    // The second shoulder pair stands above the body, on the panel.
    const theme::Color under = s.rect.max_y <= l.body.min_y ? p.surface : p.card;
    const ButtonStyle look{over(style_of.fill, under), over(style_of.stroke, under),
                           style_of.label};
    if (s.kind == Shape::Kind::Disc) {
      const ImVec2 centre(s.rect.centre_x(), s.rect.centre_y());
      const float radius = s.rect.width() / 2;
      dl->AddCircleFilled(centre, radius, look.fill.to_imgui(), 32);
      dl->AddCircle(centre, radius, look.stroke.to_imgui(), 32, s.stroke_width);
    } else {
      const ImVec2 min(s.rect.min_x, s.rect.min_y), max(s.rect.max_x, s.rect.max_y);
      dl->AddRectFilled(min, max, look.fill.to_imgui(), s.corner_radius);
      dl->AddRect(min, max, look.stroke.to_imgui(), s.corner_radius, 0, s.stroke_width);
    }
    // The arms have empty labels and end up without text here.
    if (!s.label.empty()) {
      centred_text(dl, s.label_size, s.rect.centre_x(), s.rect.centre_y(), look.label, s.label);
    }
    // The hub goes over the arms once the last one is drawn.
    if (s.id == 7 && s.kind == Shape::Kind::Arm) {
      dl->AddCircleFilled(ImVec2(l.hub_x, l.hub_y), l.hub_radius, p.surface.to_imgui(), 24);
    }
  }
}

}  // namespace ui::controller_diagram
