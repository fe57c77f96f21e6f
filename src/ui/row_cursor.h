#pragma once

// Places the items of one row by hand, from the left edge rightwards or from
// the right edge leftwards, each centred vertically in the row. ImGui lays
// out only left to right, and the rail and shelf anchor controls at the
// right edge.

#include <string_view>

struct ImFont;

namespace ui::row_cursor {

class RowCursor {
 public:
  // `edge` is the row's left edge (left to right) or right edge (right to
  // left), in screen coordinates.
  RowCursor(float edge, float top, float height, bool right_to_left, float spacing = 10.0f);

  void space(float width);
  // Moves ImGui's cursor to where the next item of `width` × `height` goes
  // and advances past it and the item spacing.
  void place(float width, float height);
  // The edge the next item starts from.
  float edge() const { return edge_; }

 private:
  float edge_;
  float top_;
  float height_;
  bool right_to_left_;
  float spacing_;
};

// The size a text takes in a face at a size in points.
float text_width(ImFont* font, float size, std::string_view text);
float text_height(ImFont* font, float size, std::string_view text);

// The width of a styled button with this label (its 16 px side padding).
float button_width(ImFont* font, float size, std::string_view text, float min_width = 0);

}  // namespace ui::row_cursor
