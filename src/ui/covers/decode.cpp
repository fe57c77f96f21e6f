/*
 * Decoding runs cheap checks before the one costly step: signature, length, announced size, and
 * only then the pixels. A check that fails ends in the same empty result as a failed decode.
 */
#include "ui/covers/decode.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>

namespace ui::covers {

namespace {

constexpr std::uint8_t PNG_SIGNATURE[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint8_t JPEG_START[] = {0xFF, 0xD8, 0xFF};

bool starts_with(std::span<const std::uint8_t> bytes, std::span<const std::uint8_t> prefix) {
  return bytes.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), bytes.begin());
}

}  // namespace

std::optional<CoverImage> decode_bytes(std::span<const std::uint8_t> bytes) {
  // stb reads many more formats (BMP, GIF, TGA, PSD...); covers are PNG or JPEG.
  if (!starts_with(bytes, PNG_SIGNATURE) && !starts_with(bytes, JPEG_START)) return std::nullopt;
  // stb takes the length as an int, which a longer buffer would overflow.
  if (bytes.size() > static_cast<std::size_t>(INT_MAX)) return std::nullopt;
  const int length = static_cast<int>(bytes.size());

  int width = 0, height = 0, channels = 0;
  if (!stbi_info_from_memory(bytes.data(), length, &width, &height, &channels)) {
    return std::nullopt;
  }
  // Both limits count: 8192 x 8192 passes the side test but makes 67,108,864 pixels, over the
  // 32,000,000 allowed.
  if (width <= 0 || height <= 0 || width > MAX_COVER_SIDE || height > MAX_COVER_SIDE ||
      static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) > MAX_COVER_PIXELS) {
    return std::nullopt;
  }

  // The final 4 forces RGBA output; `channels` still reports the file's own count, so the size
  // below must not use it.
  std::unique_ptr<stbi_uc, void (*)(void*)> pixels(
      stbi_load_from_memory(bytes.data(), length, &width, &height, &channels, 4), stbi_image_free);
  if (!pixels) return std::nullopt;
  CoverImage image;
  image.width = width;
  image.height = height;
  const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
  image.rgba.assign(pixels.get(), pixels.get() + size);
  return image;
}

}  // namespace ui::covers
