#pragma once

// Pictures for tests: small real image files made in memory (cover decoding,
// the cover cache), and a window's picture as the X server has it, read with
// `xwd`, for the end-to-end tests that look at the real program.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/program.h"

namespace test_support {

struct Rgba {
  std::uint8_t r = 0, g = 0, b = 0, a = 255;
};

// A PNG or JPEG file of `width` × `height` pixels in one colour.
std::string png_bytes(int width, int height, Rgba fill = {200, 40, 10, 255});
std::string jpeg_bytes(int width, int height, Rgba fill = {200, 40, 10, 255});

// A PNG whose header announces `width` × `height` pixels but holds no image
// data: enough for a decoder's size check, nothing more.
std::string png_header_only(std::uint32_t width, std::uint32_t height);

// One pixel of a window's picture; -1 in every channel when unread.
struct Rgb {
  int r = -1, g = -1, b = -1;
  bool operator==(const Rgb&) const = default;
};

struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // rows top first
  // The pixel at (x, y); an unread pixel outside the picture.
  Rgb at(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return {};
    return pixels[static_cast<std::size_t>(y) * width + x];
  }
  // How many of the 5 × 5 points `step` apart around (x, y) pass `test`.
  template <typename Test>
  int count_around(int x, int y, int step, Test test) const {
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (test(at(x + dx * step, y + dy * step))) ++n;
    return n;
  }
};

// The window's picture (xwd of a 32-bit TrueColor window); none when xwd
// fails or the window has another layout.
std::optional<WindowImage> read_window(const std::string& window_id, const EnvChanges& env = {});

// Writes the picture as a PNG file, for a person to look at after a failed
// test; whether it was written.
bool write_png(const WindowImage& image, const std::filesystem::path& path);

// The first window of the process whose whole title matches the pattern
// (xdotool's extended regular expression, anchored here), or none.
std::optional<std::string> find_window(int pid, const std::string& title,
                                       const EnvChanges& env = {});

}  // namespace test_support
