/*
 * Finds things on a captured picture by comparing its pixels with a colour through near(). One
 * search flood-fills a coarse grid of samples, two measure horizontal runs, and one grows a box
 * pixel by pixel. Coordinates are window pixels, no state is kept between calls, and a returned
 * box includes its x1 and y1.
 */
#include "support/window_search.h"

#include <algorithm>
#include <cstdlib>

namespace test_support {

bool near(Rgb a, Rgb b, int tolerance) {
  return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
         std::abs(a.b - b.b) <= tolerance;
}

std::vector<Box> areas_of(const WindowImage& image, Rgb colour, int min_points, int top,
                          int bottom) {
  constexpr int STEP = 3;
  if (bottom < 0) bottom = image.height;
  // Division drops leftover pixels: a width of 100 gives 33 columns, the last one sampling x = 96.
  const int columns = image.width / STEP, rows = (bottom - top) / STEP;
  std::vector<char> seen(static_cast<std::size_t>(columns) * rows, 0);
  auto matches = [&](int c, int r) { return near(image.at(c * STEP, top + r * STEP), colour); };
  std::vector<Box> found;
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      if (seen[r * columns + c] || !matches(c, r)) continue;
      Box box{c, r, c, r};
      int points = 0;
      std::vector<std::pair<int, int>> todo{{c, r}};
      // Marked when queued, not when popped, so a cell reached from several neighbours is counted
      // once in points.
      seen[r * columns + c] = 1;
      while (!todo.empty()) {
        const auto [x, y] = todo.back();
        todo.pop_back();
        ++points;
        box = {std::min(box.x0, x), std::min(box.y0, y), std::max(box.x1, x), std::max(box.y1, y)};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = x + dx, ny = y + dy;
            if (nx < 0 || ny < 0 || nx >= columns || ny >= rows || seen[ny * columns + nx])
              continue;
            if (!matches(nx, ny)) continue;
            seen[ny * columns + nx] = 1;
            todo.emplace_back(nx, ny);
          }
      }
      if (points >= min_points)
        found.push_back({box.x0 * STEP, top + box.y0 * STEP, box.x1 * STEP, top + box.y1 * STEP});
    }
  }
  // Tops in the same 40-pixel band count as one row, ordered left to right: y0 of 81 and 95 share
  // band 2, while 79 falls in band 1 and comes first.
  std::sort(found.begin(), found.end(), [](const Box& a, const Box& b) {
    return a.y0 / 40 != b.y0 / 40 ? a.y0 < b.y0 : a.x0 < b.x0;
  });
  return found;
}

std::optional<std::pair<int, int>> button_of(const WindowImage& image, Rgb fill, int run, int top) {
  for (int y = top; y < image.height; ++y) {
    int length = 0;
    for (int x = 0; x < image.width; ++x) {
      length = near(image.at(x, y), fill, 3) ? length + 1 : 0;
      if (length == run) {
        // The run has only reached its minimum length here, so it is followed to its real end to
        // centre the point. With run 20 starting at x = 100 and ending at 159, x is 119 and the
        // result is (100 + 159) / 2 = 129.
        int end = x;
        while (end + 1 < image.width && near(image.at(end + 1, y), fill, 3)) ++end;
        return std::pair{(x - run + 1 + end) / 2, y + 10};
      }
    }
  }
  return std::nullopt;
}

int widest_run(const WindowImage& image, Rgb fill, int rows) {
  int widest = 0;
  for (int y = std::max(0, image.height - rows); y < image.height; ++y) {
    int length = 0;
    for (int x = 0; x < image.width; ++x) {
      length = near(image.at(x, y), fill, 3) ? length + 1 : 0;
      widest = std::max(widest, length);
    }
  }
  return widest;
}

// The area's x1 and y1 are exclusive, unlike those of the box returned.
std::optional<Box> extent_of(const WindowImage& image, Rgb colour, Box area) {
  std::optional<Box> box;
  for (int y = std::max(0, area.y0); y < std::min(image.height, area.y1); ++y)
    for (int x = std::max(0, area.x0); x < std::min(image.width, area.x1); ++x) {
      if (!near(image.at(x, y), colour, 10)) continue;
      if (!box) box = Box{x, y, x, y};
      box = Box{std::min(box->x0, x), std::min(box->y0, y), std::max(box->x1, x),
                std::max(box->y1, y)};
    }
  return box;
}

}  // namespace test_support
