#pragma once

// A window's picture as the X server has it, read with `xwd` (32-bit
// TrueColor windows), for end-to-end tests that look at the real program.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "support/program.h"

namespace test_support {

struct Rgb {
  int r = -1, g = -1, b = -1;
  bool operator==(const Rgb&) const = default;
};

struct WindowImage {
  int width = 0;
  int height = 0;
  std::vector<Rgb> pixels;  // rows top first
  Rgb at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// None when xwd fails or the window is not 32-bit TrueColor.
std::optional<WindowImage> read_window(const std::string& window_id, const EnvChanges& env = {});

// The first window of the process with exactly this title (xdotool), or none.
std::optional<std::string> find_window(int pid, const std::string& title,
                                       const EnvChanges& env = {});

}  // namespace test_support
