#pragma once

// The interface's icons, drawn as strokes and filled shapes scaled to any
// square so they stay crisp at every size and take the colour of the text
// around them. Every segment end and polyline corner is a disc of half the
// stroke width: corners are round, never mitred.
//
// Icons are rebuilt on every frame they are shown; nothing is cached.

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <span>

#include "ui/theme.h"

struct ImRect;

namespace ui::framework::window {
class Window;
}

namespace ui::icons {

enum class Icon : std::uint8_t {
  Play = 0,
  Pause = 1,
  Check = 2,
  Close = 3,
  Warning = 4,
  Wrench = 5,
  Folder = 6,
  Target = 7,
  Document = 8,
  Gamepad = 9,
  Download = 10,
  Restart = 11,
  Save = 12,
  Trash = 13,
  Gear = 14,
};

inline constexpr int ICON_COUNT = 15;

// The stroke width of an icon `width` wide: a tenth of it, within 1.2 to 3.
float stroke_width(float width);

struct Stroke {
  float width = 0;
  theme::Color color;
};

// A disc of half the stroke width at every point, then the open path through
// them; repeat the first point at the end to close a figure. A width of zero
// or less draws no path, the discs still.
void polyline(ImDrawList* painter, std::span<const ImVec2> points, const Stroke& stroke);

// One primitive of an icon, in window coordinates. Segments are lines of
// `width` with a disc of half that width at each end; polylines as
// `polyline` draws them; filled paths are closed and have no outline; rings
// are circle outlines of `width`; dots are filled circles.
struct Shape {
  enum class Kind { Segment, Polyline, Filled, Ring, Dot };
  Kind kind = Kind::Dot;
  // Only valid while the visitor runs.
  std::span<const ImVec2> points;
  ImVec2 centre;
  float radius = 0;
  float width = 0;
  theme::Color color;
};

using ShapeVisitor = std::function<void(const Shape&)>;

// The shapes of `icon` in `rect`, in drawing order.
void for_each_shape(const ImRect& rect, Icon icon, theme::Color color, const ShapeVisitor& visit);

// Adds one shape to a draw list.
void draw(ImDrawList* painter, const Shape& shape);

// Draws `icon` into `rect` in one colour. Points scale with the rect's width
// and height; radii with its width.
void paint(ImDrawList* painter, const ImRect& rect, Icon icon, theme::Color color);

// A clickable size × size square with the icon inside: a disc behind it
// while hovered or focused, the icon in `text` while hovered, else in
// `color`.
theme::Response icon_button(framework::window::Window& ui, Icon icon, theme::Color color,
                            float size);
// The same in the current ImGui window.
theme::Response icon_button(Icon icon, theme::Color color, float size);

}  // namespace ui::icons
