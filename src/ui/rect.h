#pragma once

// A rectangle of a window in points, as the screens lay themselves out.

namespace ui {

struct Rect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  float centre_x() const { return (min_x + max_x) / 2; }
  float centre_y() const { return (min_y + max_y) / 2; }
  bool operator==(const Rect&) const = default;
};

}  // namespace ui
