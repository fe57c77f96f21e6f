#pragma once

// The licence list: the third-party notice compiled into the program, shown
// in a scroll area that lays out only the rows in view. The rows are slices
// of the document, pre-broken at 84 characters once per process so that
// every row has one line's height and the view can compute which rows are
// visible from the scroll position alone.

#include <cstddef>
#include <string_view>
#include <vector>

namespace ui::framework::window {
class Window;
}

namespace ui::licenses {

// The notice document (UTF-8, line feeds).
std::string_view document();

// Splits a document into display rows: lines at line feeds (a CR before the
// LF dropped, a final LF starting no row), each broken at the last space
// among its first 85 characters while it has more than 84, the space
// dropped; a line whose only usable space is in its indentation, or that has
// none, stays one row. The rows are views into `text`.
std::vector<std::string_view> build_rows(std::string_view text);

// The rows of `document()`, built on first use, exactly once, then only read.
class RowList {
 public:
  const std::vector<std::string_view>& rows() const;
  std::size_t size() const { return rows().size(); }
  std::string_view operator[](std::size_t i) const { return rows()[i]; }
};
inline constexpr RowList ROWS{};

// The visible slice [first, last) of `count` rows of pitch `pitch` for a
// view showing content from `top` to `bottom`: extended by one row below,
// shifted back to end at `count` when it would run past it.
struct VisibleRange {
  std::size_t first = 0;
  std::size_t last = 0;
};
VisibleRange visible_range(float top, float bottom, float pitch, std::size_t count);

// The list's height for a screen of this height: screen − 190, within 160 to 560.
float list_height(float screen_height);

// The content width of the licence dialog.
inline constexpr float WIDTH = 720.0f;

// The dialog's body: title, the list, "Done" (sets `close`).
void show(framework::window::Window& ui, float width, bool& close);

}  // namespace ui::licenses
