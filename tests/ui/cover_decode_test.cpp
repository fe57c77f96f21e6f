// Cover decoding: PNG and JPEG made by a real encoder decode to RGBA in their
// own size; other formats, broken files and pictures too large to hold are
// refused before the decoder allocates anything.

#include <gtest/gtest.h>

#include <string>

#include "support/pictures.h"
#include "ui/covers/decode.h"

namespace {

using test_support::jpeg_bytes;
using test_support::png_bytes;
using test_support::png_header_only;

std::optional<ui::covers::CoverImage> decode(const std::string& bytes) {
  return ui::covers::decode_bytes(
      {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}

TEST(CoverDecode, PngAndJpegBecomeRgbaOfTheirOwnSize) {
  const auto png = decode(png_bytes(3, 2, {10, 20, 30, 128}));
  ASSERT_TRUE(png);
  EXPECT_EQ(png->width, 3);
  EXPECT_EQ(png->height, 2);
  ASSERT_EQ(png->rgba.size(), 3u * 2 * 4);
  EXPECT_EQ(png->rgba[0], 10);
  EXPECT_EQ(png->rgba[1], 20);
  EXPECT_EQ(png->rgba[2], 30);
  EXPECT_EQ(png->rgba[3], 128);

  // JPEG has no alpha: every pixel comes out opaque, colours near the source.
  const auto jpeg = decode(jpeg_bytes(17, 9, {200, 40, 10, 255}));
  ASSERT_TRUE(jpeg);
  EXPECT_EQ(jpeg->width, 17);
  EXPECT_EQ(jpeg->height, 9);
  ASSERT_EQ(jpeg->rgba.size(), 17u * 9 * 4);
  EXPECT_NEAR(jpeg->rgba[0], 200, 8);
  EXPECT_NEAR(jpeg->rgba[1], 40, 8);
  EXPECT_EQ(jpeg->rgba[3], 255);

  // The largest side accepted.
  const auto wide = decode(png_bytes(8192, 1));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->width, 8192);
}

TEST(CoverDecode, EverythingElseIsRefused) {
  const std::string png = png_bytes(4, 4);
  // A 1 × 1 BMP and GIF, which the decoder itself would accept.
  const std::string bmp(
      "BM\x3a\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0\x01\0\x18\0\0\0\0\0\x04\0\0\0"
      "\x13\x0b\0\0\x13\x0b\0\0\0\0\0\0\0\0\0\0\0\0\xff\0",
      58);
  const std::string gif(
      "GIF89a\x01\0\x01\0\x80\0\0\xff\xff\xff\0\0\0!\xf9\x04\x01\0\0\0\0,\0\0\0\0\x01\0\x01\0\0\x02"
      "\x02\x44\x01\0;",
      43);
  struct Case {
    const char* what;
    std::string bytes;
  };
  const Case cases[] = {
      {"empty", ""},
      {"an HTML page", "<!DOCTYPE html><html><body>Not Found</body></html>"},
      {"BMP", bmp},
      {"GIF", gif},
      {"PNG cut after its header", png.substr(0, 40)},
      {"PNG cut in its data", png.substr(0, png.size() - 20)},
      {"JPEG start only", std::string("\xFF\xD8\xFF\xE0", 4)},
      {"100000 x 100000 announced", png_header_only(100000, 100000)},
      {"8193 a side", png_bytes(8193, 1)},
      {"8193 high", png_bytes(1, 8193)},
      {"over 32 megapixels", png_header_only(6000, 6000)},
      {"zero width", png_header_only(0, 10)},
  };
  for (const Case& c : cases) EXPECT_FALSE(decode(c.bytes)) << c.what;
}

}  // namespace
