/*
 * Steps an edge along a row, rightwards or leftwards, and sets ImGui's cursor for each item from
 * it; the text helpers measure labels so that widths are known beforehand.
 */
#include "ui/row_cursor.h"

#include <imgui.h>

#include <algorithm>
#include <cfloat>

namespace ui::row_cursor {

RowCursor::RowCursor(float edge, float top, float height, bool right_to_left, float spacing)
    : edge_(edge), top_(top), height_(height), right_to_left_(right_to_left), spacing_(spacing) {}

void RowCursor::space(float width) { edge_ += right_to_left_ ? -width : width; }

void RowCursor::place(float width, float height) {
  // Right to left from edge 500, an item 80 wide starts at 420, and with a spacing of 10 the edge
  // moves on to 410.
  const float x = right_to_left_ ? edge_ - width : edge_;
  ImGui::SetCursorScreenPos(ImVec2(x, top_ + (height_ - height) / 2));
  space(width + spacing_);
}

float text_width(ImFont* font, float size, std::string_view text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).x;
}

float text_height(ImFont* font, float size, std::string_view text) {
  return font->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size()).y;
}

float button_width(ImFont* font, float size, std::string_view text, float min_width) {
  return std::max({1.0f, min_width, text_width(font, size, text) + 32});
}

}  // namespace ui::row_cursor
