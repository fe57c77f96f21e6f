#pragma once

// A window's picture read once with xwd (32-bit TrueColor), for end-to-end
// tests that check sampled pixels of the real program's windows.

#include <cstdint>
#include <string>

#include "support/program.h"

namespace test_support {

struct Rgb {
  int r = -1, g = -1, b = -1;
};

// A window's picture, read once with xwd (32-bit TrueColor).
class Shot {
 public:
  Shot(const std::string& window, const EnvChanges& env)
      : data_(test_support::run_program({"xwd", "-silent", "-id", window}, env).out) {}

  Rgb pixel(int x, int y) const {
    const std::string& d = data_;
    auto field = [&](std::size_t i) {
      std::uint32_t v = 0;
      for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(d[i * 4 + k]);
      return v;
    };
    if (d.size() < 100) return {};
    const std::uint32_t header = field(0), byte_order = field(7), bpp = field(11), line = field(12),
                        colours = field(19);
    if (bpp != 32) return {};
    const std::size_t at = header + colours * 12 + static_cast<std::size_t>(y) * line + x * 4;
    if (at + 4 > d.size()) return {};
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(d[at + k]); };
    if (byte_order == 0) return {byte(2), byte(1), byte(0)};
    return {byte(1), byte(2), byte(3)};
  }

  // How many of the 5 × 5 points `step` apart around (x, y) pass `test`.
  template <typename Test>
  int count_around(int x, int y, int step, Test test) const {
    int n = 0;
    for (int dy = -2; dy <= 2; ++dy)
      for (int dx = -2; dx <= 2; ++dx)
        if (test(pixel(x + dx * step, y + dy * step))) ++n;
    return n;
  }

 private:
  std::string data_;
};

}  // namespace test_support
