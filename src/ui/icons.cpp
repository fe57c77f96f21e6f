/*
 * Describes each icon as a list of primitives placed by fractions of a rectangle, and draws them
 * through ImGui. A painter turns the fractions into window coordinates and passes every shape to a
 * visitor at once; painting an icon is that same walk with a visitor that adds to a draw list. The
 * clickable button does its own layout and hit test, then paints the icon into a shrunken square.
 * Shapes are emitted back to front, so their order is part of the picture.
 */
#include "ui/icons.h"
#define IMGUI_DEFINE_MATH_OPERATORS

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "ui/framework/window.h"

namespace ui::icons {

namespace {

// Circle segments: enough that the round caps of a 3 px stroke look round.
constexpr int DISC_SEGMENTS = 12;

// Builds the shapes of one icon and hands each to a visitor.
class Painter {
 public:
  Painter(const ImRect& rect, theme::Color color, const ShapeVisitor& visit)
      : x0_(rect.Min.x),
        y0_(rect.Min.y),
        w_(rect.GetWidth()),
        h_(rect.GetHeight()),
        s_(stroke_width(w_)),
        color_(color),
        visit_(visit) {}

  float w() const { return w_; }
  float s() const { return s_; }
  // Fractions run from the top left corner: in a 40 x 40 rect at (10, 20), at(0.5, 0.25) is (30,
  // 30).
  ImVec2 at(float a, float b) const { return ImVec2(x0_ + a * w_, y0_ + b * h_); }
  ImVec2 centre() const { return at(0.5f, 0.5f); }

  // The end points live on this stack frame and reach the visitor as a span, so a visitor that
  // keeps shapes must copy the points.
  void segment(ImVec2 p, ImVec2 q, float width) const {
    const ImVec2 ends[] = {p, q};
    emit(Shape::Kind::Segment, ends, {}, 0, width, color_);
  }
  void segment(ImVec2 p, ImVec2 q) const { segment(p, q, s_); }
  void lines(std::initializer_list<ImVec2> points) const {
    emit(Shape::Kind::Polyline, points, {}, 0, s_, color_);
  }
  void lines(std::span<const ImVec2> points) const {
    emit(Shape::Kind::Polyline, points, {}, 0, s_, color_);
  }
  void filled(std::initializer_list<ImVec2> points) const {
    emit(Shape::Kind::Filled, points, {}, 0, 0, color_);
  }
  void ring(ImVec2 c, float radius) const { emit(Shape::Kind::Ring, {}, c, radius, s_, color_); }
  void dot(ImVec2 c, float radius, theme::Color color) const {
    emit(Shape::Kind::Dot, {}, c, radius, 0, color);
  }
  void dot(ImVec2 c, float radius) const { dot(c, radius, color_); }

 private:
  // Calls the visitor before returning, which is what keeps the spans over temporary point lists
  // valid.
  void emit(Shape::Kind kind, std::span<const ImVec2> points, ImVec2 centre, float radius,
            float width, theme::Color color) const {
    visit_(Shape{kind, points, centre, radius, width, color});
  }

  // Members are initialised in this order, and the stroke width s_ is computed from w_, so w_ must
  // stay declared before s_.
  float x0_, y0_, w_, h_, s_;
  theme::Color color_;
  // Held by reference: the visitor must outlive the painter.
  const ShapeVisitor& visit_;
};

void paint_restart(const Painter& p) {
  std::array<ImVec2, 25> arc{};
  const ImVec2 c = p.centre();
  const float r = 0.34f * p.w();
  for (std::size_t i = 0; i < arc.size(); ++i) {
    // From the lower right through the bottom, left and top to the upper
    // right: an 80 degree gap is left on the right for the arrow head.
    const float degrees = 40.0f + static_cast<float>(i) * 280.0f / 24.0f;
    // Point 0 stands at 40 degrees, point 12 at 180 (far left) and point 24 at 320. Screen y grows
    // downwards, so rising angles turn clockwise.
    const float a = degrees * IM_PI / 180.0f;
    arc[i] = ImVec2(c.x + r * std::cos(a), c.y + r * std::sin(a));
  }
  p.lines(arc);
  // In a square the arc ends near (0.76, 0.28), inside this triangle, so the head joins the stroke
  // without a gap.
  p.filled({p.at(0.72f, 0.12f), p.at(0.90f, 0.32f), p.at(0.62f, 0.36f)});
}

void paint_gear(const Painter& p) {
  const ImVec2 c = p.centre();
  const float ring = 0.2f * p.w();
  p.ring(c, ring);
  // The spokes start just outside the ring's stroke.
  const float inner = ring + 0.4f * p.s();
  // For a 20 px icon the stroke is 2 and the ring 4, so spokes run from 4.8 to 6.4. Their round
  // caps add 1 px at both ends and reach back into the ring's stroke.
  const float outer = 0.32f * p.w();
  for (int k = 0; k < 8; ++k) {
    const float a = static_cast<float>(k) * IM_PI / 4;
    const float dx = std::cos(a), dy = std::sin(a);
    p.segment(ImVec2(c.x + inner * dx, c.y + inner * dy),
              ImVec2(c.x + outer * dx, c.y + outer * dy));
  }
}

}  // namespace

// The limits take over below 12 px and above 30 px: 8 px gives 1.2, 24 px gives 2.4 and 40 px
// gives 3.
float stroke_width(float width) { return std::clamp(width * 0.1f, 1.2f, 3.0f); }

void polyline(ImDrawList* painter, std::span<const ImVec2> points, const Stroke& stroke) {
  const ImU32 ink = stroke.color.to_imgui();
  const float radius = stroke.width / 2;
  for (const ImVec2& point : points) painter->AddCircleFilled(point, radius, ink, DISC_SEGMENTS);
  // A single point leaves just its disc, and an empty span draws nothing.
  if (stroke.width > 0 && points.size() >= 2) {
    painter->AddPolyline(points.data(), static_cast<int>(points.size()), ink, ImDrawFlags_None,
                         stroke.width);
  }
}

void paint(ImDrawList* painter, const ImRect& rect, Icon icon, theme::Color color) {
  for_each_shape(rect, icon, color, [painter](const Shape& shape) { draw(painter, shape); });
}

void draw(ImDrawList* painter, const Shape& shape) {
  const ImU32 ink = shape.color.to_imgui();
  switch (shape.kind) {
    case Shape::Kind::Segment:
      // Guards the two fixed indexes below; a segment with any other number of points is dropped.
      if (shape.points.size() != 2) return;
      if (shape.width > 0) painter->AddLine(shape.points[0], shape.points[1], ink, shape.width);
      painter->AddCircleFilled(shape.points[0], shape.width / 2, ink, DISC_SEGMENTS);
      painter->AddCircleFilled(shape.points[1], shape.width / 2, ink, DISC_SEGMENTS);
      return;
    case Shape::Kind::Polyline:
      polyline(painter, shape.points, {shape.width, shape.color});
      return;
    case Shape::Kind::Filled:
      // ImGui fills convex outlines only and expects clockwise points for smooth edges. Both
      // filled shapes here are triangles listed clockwise on screen; keep that order when adding
      // one.
      painter->AddConvexPolyFilled(shape.points.data(), static_cast<int>(shape.points.size()), ink);
      return;
    case Shape::Kind::Ring:
      // A segment count of 0 lets ImGui choose one from the radius, so large rings stay round.
      painter->AddCircle(shape.centre, shape.radius, ink, 0, shape.width);
      return;
    case Shape::Kind::Dot:
      painter->AddCircleFilled(shape.centre, shape.radius, ink, DISC_SEGMENTS);
      return;
  }
}

// The visitor must hold a callable, since calling an empty std::function throws. A value outside
// the enum emits nothing.
void for_each_shape(const ImRect& rect, Icon icon, theme::Color color, const ShapeVisitor& visit) {
  const Painter p(rect, color, visit);
  const float s = p.s();
  switch (icon) {
    case Icon::Play:
      p.filled({p.at(0.32f, 0.18f), p.at(0.86f, 0.50f), p.at(0.32f, 0.82f)});
      break;
    case Icon::Pause:
      p.segment(p.at(0.36f, 0.22f), p.at(0.36f, 0.78f));
      p.segment(p.at(0.64f, 0.22f), p.at(0.64f, 0.78f));
      break;
    case Icon::Check:
      p.lines({p.at(0.20f, 0.55f), p.at(0.42f, 0.76f), p.at(0.82f, 0.28f)});
      break;
    case Icon::Close:
      p.segment(p.at(0.26f, 0.26f), p.at(0.74f, 0.74f));
      p.segment(p.at(0.74f, 0.26f), p.at(0.26f, 0.74f));
      break;
    case Icon::Warning:
      p.lines({p.at(0.50f, 0.14f), p.at(0.90f, 0.82f), p.at(0.10f, 0.82f), p.at(0.50f, 0.14f)});
      p.segment(p.at(0.50f, 0.40f), p.at(0.50f, 0.58f));
      // Dot radii are multiples of the stroke, not of the width, so they keep their weight
      // relative to the lines where the stroke is clamped.
      p.dot(p.at(0.50f, 0.72f), 0.6f * s);
      break;
    case Icon::Wrench:
      // The ring has to come first, because the notch is a dot painted over it.
      p.ring(p.at(0.68f, 0.32f), 0.17f * p.w());
      // The notch is cut with the card colour the icon usually sits on.
      p.dot(p.at(0.78f, 0.22f), 0.9f * s, theme::palette().card);
      // The handle starts 0.17 of the width from the ring's centre, which is on the ring itself,
      // and is half as thick again as the other strokes.
      p.segment(p.at(0.56f, 0.44f), p.at(0.22f, 0.78f), 1.5f * s);
      break;
    case Icon::Folder:
      p.lines({p.at(0.12f, 0.76f), p.at(0.12f, 0.26f), p.at(0.42f, 0.26f), p.at(0.50f, 0.36f),
               p.at(0.88f, 0.36f), p.at(0.88f, 0.76f), p.at(0.12f, 0.76f)});
      break;
    case Icon::Target:
      p.ring(p.centre(), 0.36f * p.w());
      p.dot(p.centre(), 0.9f * s);
      break;
    case Icon::Document:
      p.lines({p.at(0.22f, 0.84f), p.at(0.22f, 0.18f), p.at(0.78f, 0.18f), p.at(0.78f, 0.84f),
               p.at(0.22f, 0.84f)});
      p.segment(p.at(0.34f, 0.36f), p.at(0.66f, 0.36f));
      p.segment(p.at(0.34f, 0.66f), p.at(0.66f, 0.66f));
      break;
    case Icon::Gamepad:
      p.lines({p.at(0.14f, 0.66f), p.at(0.14f, 0.40f), p.at(0.86f, 0.40f), p.at(0.86f, 0.66f),
               p.at(0.14f, 0.66f)});
      p.segment(p.at(0.30f, 0.53f), p.at(0.42f, 0.53f));
      p.segment(p.at(0.36f, 0.47f), p.at(0.36f, 0.59f));
      p.dot(p.at(0.66f, 0.49f), 0.7f * s);
      p.dot(p.at(0.74f, 0.57f), 0.7f * s);
      break;
    case Icon::Download:
      p.segment(p.at(0.50f, 0.14f), p.at(0.50f, 0.60f));
      p.lines({p.at(0.32f, 0.44f), p.at(0.50f, 0.62f), p.at(0.68f, 0.44f)});
      p.lines({p.at(0.16f, 0.70f), p.at(0.16f, 0.84f), p.at(0.84f, 0.84f), p.at(0.84f, 0.70f)});
      break;
    case Icon::Restart:
      paint_restart(p);
      break;
    case Icon::Save:
      p.lines({p.at(0.16f, 0.84f), p.at(0.16f, 0.16f), p.at(0.68f, 0.16f), p.at(0.84f, 0.32f),
               p.at(0.84f, 0.84f), p.at(0.16f, 0.84f)});
      p.segment(p.at(0.34f, 0.16f), p.at(0.34f, 0.34f));
      p.segment(p.at(0.34f, 0.34f), p.at(0.58f, 0.34f));
      p.lines({p.at(0.32f, 0.84f), p.at(0.32f, 0.58f), p.at(0.68f, 0.58f), p.at(0.68f, 0.84f)});
      break;
    case Icon::Trash:
      p.segment(p.at(0.18f, 0.28f), p.at(0.82f, 0.28f));
      p.segment(p.at(0.40f, 0.28f), p.at(0.40f, 0.18f));
      p.segment(p.at(0.40f, 0.18f), p.at(0.60f, 0.18f));
      p.segment(p.at(0.60f, 0.18f), p.at(0.60f, 0.28f));
      // The path is left open at 0.28, the height of the lid line, which closes the top.
      p.lines({p.at(0.26f, 0.28f), p.at(0.30f, 0.84f), p.at(0.70f, 0.84f), p.at(0.74f, 0.28f)});
      p.segment(p.at(0.42f, 0.42f), p.at(0.44f, 0.70f));
      p.segment(p.at(0.58f, 0.42f), p.at(0.56f, 0.70f));
      break;
    case Icon::Gear:
      paint_gear(p);
      break;
  }
}

// The window argument is not read; the button goes into whichever ImGui window is current.
theme::Response icon_button(framework::window::Window&, Icon icon, theme::Color color, float size) {
  return icon_button(icon, color, size);
}

theme::Response icon_button(Icon icon, theme::Color color, float size) {
  theme::sync_style();
  ImGuiWindow* window = ImGui::GetCurrentWindow();
  theme::Response r;
  // ImGui sets SkipItems when the window's contents are not shown, for example when collapsed. The
  // response is then the default one, with no id or place.
  if (window->SkipItems) return r;
  size = std::max(1.0f, size);
  // The icon's number is part of the id, so two buttons with the same icon in one window need an
  // ID pushed around them by the caller, or they share their state.
  ImGui::PushID(static_cast<int>(icon));
  const ImGuiID id = window->GetID("##icon_button");
  ImGui::PopID();
  const ImRect bb(window->DC.CursorPos, window->DC.CursorPos + ImVec2(size, size));
  // Space is reserved before the visibility test, so a clipped button still takes its place in the
  // layout.
  ImGui::ItemSize(bb.GetSize(), 0);
  const bool visible = ImGui::ItemAdd(bb, id);
  bool hovered = false, held = false;
  if (visible) r.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
  r.id = id;
  r.hovered = hovered;
  r.focused = visible && theme::has_keyboard_focus(id);
  r.min_x = bb.Min.x;
  r.min_y = bb.Min.y;
  r.max_x = bb.Max.x;
  r.max_y = bb.Max.y;
  // A clipped button reports its id and rectangle, but no click, hover or focus, and draws
  // nothing.
  if (!visible) return r;

  const theme::Palette& pal = theme::palette();
  ImDrawList* dl = window->DrawList;
  if (hovered || r.focused) {
    // The card colour dimmed in linear light (premultiplied, alpha 230), in
    // the straight-alpha form ImGui blends with.
    const theme::Color disc = theme::unpremultiply(theme::scale_linear(pal.card, 0.9f));
    // The disc is slightly wider than the square: at size 32 its radius is about 17.9 against a
    // half side of 16. Clicks still count in the square only.
    dl->AddCircleFilled(bb.GetCenter(), 0.56f * size, disc.to_imgui(), 32);
  }
  ImRect inner = bb;
  // A negative Expand shrinks: at size 32 each side loses 5.76, leaving an icon 20.48 wide whose
  // stroke, taken from that width, is about 2.05.
  inner.Expand(-0.18f * size);
  paint(dl, inner, icon, hovered ? pal.text : color);
  return r;
}

}  // namespace ui::icons
