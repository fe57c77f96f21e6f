#include "libretro/pixels.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#include "libretro/api.h"

static_assert(std::endian::native == std::endian::little,
              "pixels are stored and read as little-endian words");

namespace libretro::pixels {

namespace {

// A 5- or 6-bit channel expands to 8 bits with a truncating division, so 31
// maps to 255 and 1 to 8 (63 to 255, 1 to 4).
constexpr std::uint32_t scale5(std::uint32_t v) { return v * 255 / 31; }
constexpr std::uint32_t scale6(std::uint32_t v) { return v * 255 / 63; }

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

// The same expansions as a multiply and a shift, exact for every channel
// value; products stay below 2^16, so the loops vectorise on 16-bit lanes.
constexpr std::uint32_t expand5(std::uint32_t v) { return (v * 1053) >> 7; }
constexpr std::uint32_t expand6(std::uint32_t v) { return (v * 259 + 3) >> 6; }

constexpr bool expansions_match() {
  for (std::uint32_t v = 0; v < 32; ++v) {
    if (expand5(v) != scale5(v)) return false;
  }
  for (std::uint32_t v = 0; v < 64; ++v) {
    if (expand6(v) != scale6(v)) return false;
  }
  return true;
}
static_assert(expansions_match());

}  // namespace

std::size_t bytes_per_pixel(std::uint8_t format) {
  switch (format) {
    case RETRO_PIXEL_FORMAT_0RGB1555:
    case RETRO_PIXEL_FORMAT_RGB565:
      return 2;
    case RETRO_PIXEL_FORMAT_XRGB8888:
      return 4;
    default:
      return 0;
  }
}

// The converters vectorise; the AVX2 clones double their width on machines
// that have it, chosen once at load time. ThreadSanitizer builds go without
// the clones: their resolvers run before the sanitizer's runtime is set up
// and crash the program at start.
#if defined(__SANITIZE_THREAD__)
#define CARTVALE_AVX2_CLONE
#else
#define CARTVALE_AVX2_CLONE __attribute__((target_clones("avx2", "default")))
#endif

CARTVALE_AVX2_CLONE void convert_0rgb1555(const std::uint8_t* src, std::uint32_t* dst,
                                          std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = load16(src + 2 * i);
    dst[i] = expand5((v >> 10) & 31) | (expand5((v >> 5) & 31) << 8) | (expand5(v & 31) << 16) |
             0xFF000000u;
  }
}

CARTVALE_AVX2_CLONE void convert_xrgb8888(const std::uint8_t* src, std::uint32_t* dst,
                                          std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = load32(src + 4 * i);
    dst[i] = ((v >> 16) & 0xFFu) | (v & 0xFF00u) | ((v & 0xFFu) << 16) | 0xFF000000u;
  }
}

CARTVALE_AVX2_CLONE void convert_rgb565(const std::uint8_t* src, std::uint32_t* dst,
                                        std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint32_t v = load16(src + 2 * i);
    dst[i] =
        expand5(v >> 11) | (expand6((v >> 5) & 63) << 8) | (expand5(v & 31) << 16) | 0xFF000000u;
  }
}

void convert_row(std::uint8_t format, const std::uint8_t* src, std::uint32_t* dst,
                 std::size_t count) {
  switch (format) {
    case RETRO_PIXEL_FORMAT_0RGB1555:
      convert_0rgb1555(src, dst, count);
      break;
    case RETRO_PIXEL_FORMAT_XRGB8888:
      convert_xrgb8888(src, dst, count);
      break;
    case RETRO_PIXEL_FORMAT_RGB565:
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
