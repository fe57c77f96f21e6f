#pragma once

// Conversion of a core's software frames into the picture the host keeps: 32-bit
// pixels whose bytes in memory are red, green, blue, alpha (alpha always 255).
// Each converter handles one row; 16-bit sources are read little-endian and
// need no alignment.

#include <cstddef>
#include <cstdint>

namespace libretro::pixels {

// Bytes per source pixel of a pixel format (0 0RGB1555, 1 XRGB8888, 2 RGB565);
// 0 for any other value.
std::size_t bytes_per_pixel(std::uint8_t format);

// One RGBA pixel as it is stored: red in the lowest byte.
constexpr std::uint32_t rgba(std::uint8_t r, std::uint8_t g, std::uint8_t b) {
  return std::uint32_t{r} | (std::uint32_t{g} << 8) | (std::uint32_t{b} << 16) | 0xFF000000u;
}

// Opaque black.
inline constexpr std::uint32_t BLACK = rgba(0, 0, 0);

// Converts `count` source pixels starting at `src` into `dst`.
void convert_0rgb1555(const std::uint8_t* src, std::uint32_t* dst, std::size_t count);
void convert_xrgb8888(const std::uint8_t* src, std::uint32_t* dst, std::size_t count);
void convert_rgb565(const std::uint8_t* src, std::uint32_t* dst, std::size_t count);

// Converts a row in the given format; an unknown format converts nothing.
void convert_row(std::uint8_t format, const std::uint8_t* src, std::uint32_t* dst,
                 std::size_t count);

// A whole frame of `width` × `height` pixels whose rows start `pitch` bytes
// apart, into `dst` (width × height pixels, row after row). Reads nothing
// beyond height × pitch bytes of `src`: when the pitch is shorter than a row,
// each row converts only the pixels its pitch holds and the rest of the row is
// left black.
void convert_frame(std::uint8_t format, const std::uint8_t* src, std::size_t width,
                   std::size_t height, std::size_t pitch, std::uint32_t* dst);

}  // namespace libretro::pixels
