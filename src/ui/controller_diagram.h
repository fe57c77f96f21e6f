#pragma once

// The controller picture of the mapper panel: a pad body with shoulder
// buttons, a D-pad, Select and Start and four face buttons, each drawn only
// when the system uses it, labelled in the system's own names and coloured by
// whether it is bound on the device being mapped, or pulsing while it is the
// button being asked for.
//
// `layout` is the geometry alone, so it can be checked without a display;
// `Diagram::paint` draws it into the current ImGui window.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "input/mapping.h"
#include "rom_manager/mod.h"
#include "ui/rect.h"
#include "ui/theme.h"

namespace ui::controller_diagram {

// A rectangle in window coordinates (points).
using Rect = ui::Rect;

// One button of the picture. A disc fills the circle inscribed in `rect`.
struct Shape {
  enum class Kind { Box, Arm, Pill, Disc };
  Kind kind = Kind::Box;
  uint32_t id = 0;
  Rect rect;
  float corner_radius = 0;
  float stroke_width = 1.2f;
  std::string label;  // empty: no label
  float label_size = 11;
};

struct Layout {
  Rect body;
  float body_radius = 0;
  std::vector<Shape> shapes;  // in drawing order
  // The disc over the D-pad's centre.
  float hub_x = 0, hub_y = 0, hub_radius = 0;
};

// The face buttons' labels of a system: below (id 0), right (id 8), left
// (id 1), above (id 9).
std::array<std::string_view, 4> face_labels(rom_manager::System system);

// The picture inside `area` for a system's button list.
Layout layout(const Rect& area, rom_manager::System system, const std::vector<uint32_t>& buttons);

// The three colours of one button, premultiplied (an opaque colour is the
// same either way).
struct ButtonStyle {
  theme::Color fill;
  theme::Color stroke;
  theme::Color label;
  bool operator==(const ButtonStyle&) const = default;
};

// One drawing of the picture.
struct Diagram {
  uint32_t asked_id = 0;
  // Whether a button is being asked for at all.
  bool active = false;
  // 0.55 to 1.0; the asked button's fill strength.
  float pulse = 1.0f;
  const input::mapping::SystemInputMap& map;
  // The gamepad part of `map` (true) or its keyboard part.
  bool gamepad = false;

  // Fill, stroke and label colour of the button `id` in the current palette:
  // pulsing in the text colour while asked, green while bound, plain while
  // unbound.
  ButtonStyle style(uint32_t id) const;

  // Draws the picture for `system` into `area` of the current ImGui window.
  void paint(const Rect& area, rom_manager::System system) const;
};

}  // namespace ui::controller_diagram
