#include "libretro/pixels.h"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <vector>

namespace libretro::pixels {
namespace {

struct Rgba {
  unsigned r, g, b, a;
  bool operator==(const Rgba&) const = default;
};

Rgba unpack(std::uint32_t pixel) {
  // The stored bytes in memory order: red, green, blue, alpha.
  std::array<std::uint8_t, 4> bytes;
  std::memcpy(bytes.data(), &pixel, 4);
  return {bytes[0], bytes[1], bytes[2], bytes[3]};
}

std::ostream& operator<<(std::ostream& os, const Rgba& c) {
  return os << "(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

Rgba convert16(std::uint8_t format, std::uint16_t value) {
  const std::uint8_t src[2] = {static_cast<std::uint8_t>(value & 0xFF),
                               static_cast<std::uint8_t>(value >> 8)};
  std::uint32_t out = 0;
  convert_row(format, src, &out, 1);
  return unpack(out);
}

TEST(Pixels, SixteenBitFormatsExpandWithTruncatingDivision) {
  struct Case {
    std::uint8_t format;
    std::uint16_t value;
    Rgba expected;
  };
  const Case cases[] = {
      {2, 0xFFFF, {255, 255, 255, 255}}, {2, 0x0821, {8, 4, 8, 255}},
      {2, 0x0000, {0, 0, 0, 255}},       {2, 0xF800, {255, 0, 0, 255}},
      {2, 0x07E0, {0, 255, 0, 255}},     {2, 0x001F, {0, 0, 255, 255}},
      {2, 0x8410, {131, 129, 131, 255}}, {0, 0x7FFF, {255, 255, 255, 255}},
      {0, 0xFFFF, {255, 255, 255, 255}},  // the top bit carries nothing
      {0, 0x8000, {0, 0, 0, 255}},       {0, 0x0421, {8, 8, 8, 255}},
      {0, 0x7C00, {255, 0, 0, 255}},     {0, 0x03E0, {0, 255, 0, 255}},
      {0, 0x001F, {0, 0, 255, 255}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "format " << int(c.format) << " value " << std::hex << c.value);
    EXPECT_EQ(convert16(c.format, c.value), c.expected);
  }
}

TEST(Pixels, EverySixteenBitValueFollowsTheDivisionRule) {
  std::vector<std::uint8_t> src(2 * 65536);
  for (std::uint32_t v = 0; v < 65536; ++v) {
    src[2 * v] = static_cast<std::uint8_t>(v & 0xFF);
    src[2 * v + 1] = static_cast<std::uint8_t>(v >> 8);
  }
  std::vector<std::uint32_t> rgb565(65536), rgb1555(65536);
  convert_row(2, src.data(), rgb565.data(), 65536);
  convert_row(0, src.data(), rgb1555.data(), 65536);
  for (std::uint32_t v = 0; v < 65536; ++v) {
    const Rgba want565{(v >> 11) * 255 / 31, ((v >> 5) & 63) * 255 / 63, (v & 31) * 255 / 31, 255};
    const Rgba want1555{((v >> 10) & 31) * 255 / 31, ((v >> 5) & 31) * 255 / 31,
                        (v & 31) * 255 / 31, 255};
    ASSERT_EQ(unpack(rgb565[v]), want565) << v;
    ASSERT_EQ(unpack(rgb1555[v]), want1555) << v;
  }
}

TEST(Pixels, Xrgb8888SwapsRedAndBlueAndIgnoresX) {
  const std::uint8_t src[8] = {10, 20, 30, 0xFF, 1, 2, 3, 0x00};
  std::uint32_t out[2] = {};
  convert_row(1, src, out, 2);
  EXPECT_EQ(unpack(out[0]), (Rgba{30, 20, 10, 255}));
  EXPECT_EQ(unpack(out[1]), (Rgba{3, 2, 1, 255}));
}

TEST(Pixels, LongRowsMatchTheOnePixelResult) {
  // The vectorised loops must agree with the scalar rule at every position,
  // including the tail after the last full vector.
  for (std::uint8_t format : {0, 1, 2}) {
    const std::size_t bpp = bytes_per_pixel(format);
    const std::size_t count = 1021;
    std::vector<std::uint8_t> src(count * bpp);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 37 + 11);
    std::vector<std::uint32_t> row(count);
    convert_row(format, src.data(), row.data(), count);
    for (std::size_t i = 0; i < count; ++i) {
      std::uint32_t one = 0;
      convert_row(format, src.data() + i * bpp, &one, 1);
      ASSERT_EQ(row[i], one) << "format " << int(format) << " pixel " << i;
    }
  }
}

TEST(Pixels, UnknownFormatConvertsNothing) {
  EXPECT_EQ(bytes_per_pixel(3), 0u);
  const std::uint8_t src[4] = {1, 2, 3, 4};
  std::uint32_t out = 0x12345678;
  convert_row(3, src, &out, 1);
  EXPECT_EQ(out, 0x12345678u);
}

TEST(Pixels, FrameSkipsSpareBytesAtTheEndOfEachRow) {
  // 2 × 2 XRGB8888 with a pitch of 12 bytes: 4 spare bytes per row.
  const std::uint8_t src[24] = {1, 0, 0, 0, 2, 0, 0, 0, 0xAA, 0xAA, 0xAA, 0xAA,
                                3, 0, 0, 0, 4, 0, 0, 0, 0xBB, 0xBB, 0xBB, 0xBB};
  std::uint32_t out[4] = {};
  convert_frame(1, src, 2, 2, 12, out);
  EXPECT_EQ(unpack(out[0]), (Rgba{0, 0, 1, 255}));
  EXPECT_EQ(unpack(out[1]), (Rgba{0, 0, 2, 255}));
  EXPECT_EQ(unpack(out[2]), (Rgba{0, 0, 3, 255}));
  EXPECT_EQ(unpack(out[3]), (Rgba{0, 0, 4, 255}));
}

TEST(Pixels, FrameWithAShortPitchReadsNoFurtherThanHeightTimesPitch) {
  // 4 pixels wide but a pitch of only 4 bytes (2 RGB565 pixels): each row
  // converts the pixels its pitch holds and leaves the rest black. The
  // source is exactly height × pitch bytes, so a read past it would show
  // under the address sanitizer.
  const std::size_t width = 4, height = 3, pitch = 4;
  std::vector<std::uint8_t> src(height * pitch, 0xFF);
  std::vector<std::uint32_t> out(width * height, 0);
  convert_frame(2, src.data(), width, height, pitch, out.data());
  for (std::size_t y = 0; y < height; ++y) {
    EXPECT_EQ(unpack(out[y * width + 0]), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(unpack(out[y * width + 1]), (Rgba{255, 255, 255, 255}));
    EXPECT_EQ(out[y * width + 2], BLACK);
    EXPECT_EQ(out[y * width + 3], BLACK);
  }
}

}  // namespace
}  // namespace libretro::pixels
