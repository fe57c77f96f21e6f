#include "libretro/pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

static_assert(std::endian::native == std::endian::little,
              "pixels are stored and read as little-endian words");

namespace libretro::pixels {

namespace {

// Expands a 5- or 6-bit channel the way the host has always shown it: the
// division truncates, so 31 maps to 255 and 1 to 8 (63 to 255, 1 to 4).
constexpr std::uint32_t scale5(std::uint32_t v) { return v * 255 / 31; }
constexpr std::uint32_t scale6(std::uint32_t v) { return v * 255 / 63; }

// Table lookups beat per-pixel arithmetic with divisions by a wide margin; the
// 16-bit formats have few enough values to tabulate completely.
const std::array<std::uint32_t, 65536>& rgb565_table() {
  static const auto table = [] {
    std::array<std::uint32_t, 65536> t{};
    for (std::uint32_t v = 0; v < t.size(); ++v) {
      t[v] = rgba(static_cast<std::uint8_t>(scale5(v >> 11)),
                  static_cast<std::uint8_t>(scale6((v >> 5) & 63)),
                  static_cast<std::uint8_t>(scale5(v & 31)));
    }
    return t;
  }();
  return table;
}

// Indexed by the low 15 bits: the top bit of 0RGB1555 carries nothing.
const std::array<std::uint32_t, 32768>& rgb1555_table() {
  static const auto table = [] {
    std::array<std::uint32_t, 32768> t{};
    for (std::uint32_t v = 0; v < t.size(); ++v) {
      t[v] = rgba(static_cast<std::uint8_t>(scale5((v >> 10) & 31)),
                  static_cast<std::uint8_t>(scale5((v >> 5) & 31)),
                  static_cast<std::uint8_t>(scale5(v & 31)));
    }
    return t;
  }();
  return table;
}

inline std::uint16_t load16(const std::uint8_t* p) {
  std::uint16_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline std::uint32_t load32(const std::uint8_t* p) {
  std::uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

std::size_t bytes_per_pixel(std::uint8_t format) {
  switch (format) {
    case 0:
    case 2:
      return 2;
    case 1:
      return 4;
    default:
      return 0;
  }
}

void convert_0rgb1555(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
  const std::uint32_t* table = rgb1555_table().data();
  for (std::size_t i = 0; i < count; ++i) dst[i] = table[load16(src + 2 * i) & 0x7FFF];
}

// The byte shuffle vectorises; the AVX2 clone doubles its width on machines
// that have it, chosen once at load time.
__attribute__((target_clones("avx2", "default"))) void convert_xrgb8888(const std::uint8_t* src,
                                                                        std::uint32_t* dst,
                                                                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = load32(src + 4 * i);
    dst[i] = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
  }
}

void convert_rgb565(const std::uint8_t* src, std::uint32_t* dst, std::size_t count) {
  const std::uint32_t* table = rgb565_table().data();
  for (std::size_t i = 0; i < count; ++i) dst[i] = table[load16(src + 2 * i)];
}

void convert_row(std::uint8_t format, const std::uint8_t* src, std::uint32_t* dst,
                 std::size_t count) {
  switch (format) {
    case 0:
      convert_0rgb1555(src, dst, count);
      break;
    case 1:
      convert_xrgb8888(src, dst, count);
      break;
    case 2:
      convert_rgb565(src, dst, count);
      break;
    default:
      break;
  }
}

void convert_frame(std::uint8_t format, const std::uint8_t* src, std::size_t width,
                   std::size_t height, std::size_t pitch, std::uint32_t* dst) {
  const std::size_t bpp = bytes_per_pixel(format);
  if (bpp == 0 || width == 0 || height == 0) return;
  // A row never reads beyond its own pitch, so the whole frame stays within
  // height × pitch bytes whatever the core claims.
  const std::size_t per_row = std::min(width, pitch / bpp);
  for (std::size_t y = 0; y < height; ++y) {
    std::uint32_t* row = dst + y * width;
    convert_row(format, src + y * pitch, row, per_row);
    if (per_row < width) std::fill(row + per_row, row + width, BLACK);
  }
}

}  // namespace libretro::pixels
