#pragma once

// Turning the bytes of a cover file or a download into pixels. Only PNG and
// JPEG are accepted, recognised by their first bytes. The bytes may come from
// any server on the web, so a picture whose header announces more than
// MAX_COVER_SIDE pixels a side or MAX_COVER_PIXELS in all is refused before
// anything is decoded: the decoder would otherwise allocate whatever the
// header asks for. Pure; safe on any thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ui::covers {

inline constexpr int MAX_COVER_SIDE = 8192;
inline constexpr std::uint64_t MAX_COVER_PIXELS = 32'000'000;
// The largest download body kept; a longer one fails like a network error.
inline constexpr std::uint64_t MAX_COVER_BODY_BYTES = 16u << 20;
// The largest cover file read from disk: an uncompressed picture of the
// largest size accepted (4 bytes a pixel) still fits.
inline constexpr std::uint64_t MAX_COVER_FILE_BYTES = MAX_COVER_PIXELS * 4;

// A decoded picture: 8-bit RGBA rows, top row first, in its own size.
struct CoverImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> rgba;
};

// None for anything but a complete PNG or JPEG within the limits.
std::optional<CoverImage> decode_bytes(std::span<const std::uint8_t> bytes);

}  // namespace ui::covers
