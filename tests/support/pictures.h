#pragma once

// Small real pictures made in memory, for the tests of cover decoding and the
// cover cache.

#include <cstdint>
#include <string>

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

}  // namespace test_support
