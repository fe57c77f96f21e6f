#pragma once

// Finding things on a window's picture by colour, for end-to-end tests that
// drive the real program by pointer: a button by its fill, the cards of a
// system by their plate colour, a menu entry by its text colour. The colours
// come from the program's own palette and plate table.

#include <optional>
#include <utility>
#include <vector>

#include "support/pictures.h"

namespace test_support {

// Whether each channel is within `tolerance` of the other's.
bool near(Rgb a, Rgb b, int tolerance = 6);

struct Box {
  int x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  int cx() const { return (x0 + x1) / 2; }
  int cy() const { return (y0 + y1) / 2; }
};

// The areas of `colour` at least `min_points` sample points large (samples 3
// px apart, 8-connected) between rows `top` and `bottom` (-1: the last), in
// reading order.
std::vector<Box> areas_of(const WindowImage& image, Rgb colour, int min_points, int top = 0,
                          int bottom = -1);

// The first run of at least `run` pixels of `fill` in a row, searched from
// row `top` down: a point inside that button.
std::optional<std::pair<int, int>> button_of(const WindowImage& image, Rgb fill, int run,
                                             int top = 0);

// The longest run of `fill` in the window's bottom `rows` rows: the width of
// the widest button of that fill there.
int widest_run(const WindowImage& image, Rgb fill, int rows);

// The box around every pixel of `colour` (within 10 per channel) inside
// `area`, or none.
std::optional<Box> extent_of(const WindowImage& image, Rgb colour, Box area);

}  // namespace test_support
