#pragma once

// A window's pixels as the last frame drew them, for tests and screenshots.

#include <cstdint>
#include <filesystem>
#include <vector>

#include "io/error.h"

namespace ui::framework::capture {

struct Pixel {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  bool operator==(const Pixel&) const = default;
};

// Tightly packed RGBA rows, top row first, in framebuffer pixels.
struct Image {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgba;

  // The pixel at (x, y), clamped into the image; a transparent black pixel for
  // an empty image.
  Pixel at(int x, int y) const;
};

// Reads the current GL read framebuffer (the back buffer of the window that
// has just been drawn) of the given size; alpha is set to 255, windows are
// opaque.
Image read_framebuffer(int width, int height);

// Writes the image as a PNG file (replacing the file atomically).
io::Status write_png(const Image& image, const std::filesystem::path& path);

}  // namespace ui::framework::capture
