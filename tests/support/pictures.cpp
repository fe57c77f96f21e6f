#include "support/pictures.h"

#include <stb_image_write.h>

#include <vector>

namespace test_support {

namespace {

std::vector<std::uint8_t> filled(int width, int height, Rgba fill) {
  std::vector<std::uint8_t> rgba(static_cast<std::size_t>(width) * height * 4);
  for (std::size_t i = 0; i < rgba.size(); i += 4) {
    rgba[i] = fill.r;
    rgba[i + 1] = fill.g;
    rgba[i + 2] = fill.b;
    rgba[i + 3] = fill.a;
  }
  return rgba;
}

void append(void* context, void* data, int size) {
  auto* out = static_cast<std::string*>(context);
  out->append(static_cast<const char*>(data), static_cast<std::size_t>(size));
}

void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((v >> shift) & 0xFF);
}

// The CRC-32 that PNG chunks carry.
std::uint32_t crc32_of(const std::string& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (const char c : bytes) {
    crc ^= static_cast<std::uint8_t>(c);
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

}  // namespace

std::string png_bytes(int width, int height, Rgba fill) {
  const std::vector<std::uint8_t> rgba = filled(width, height, fill);
  std::string out;
  stbi_write_png_to_func(append, &out, width, height, 4, rgba.data(), width * 4);
  return out;
}

std::string jpeg_bytes(int width, int height, Rgba fill) {
  const std::vector<std::uint8_t> rgba = filled(width, height, fill);
  std::string out;
  stbi_write_jpg_to_func(append, &out, width, height, 4, rgba.data(), 95);
  return out;
}

std::string png_header_only(std::uint32_t width, std::uint32_t height) {
  std::string out("\x89PNG\r\n\x1a\n", 8);
  std::string chunk = "IHDR";
  put_u32(chunk, width);
  put_u32(chunk, height);
  chunk += '\x08';  // 8 bits
  chunk += '\x06';  // RGBA
  chunk += std::string(3, '\0');
  put_u32(out, 13);
  out += chunk;
  put_u32(out, crc32_of(chunk));
  return out;
}

}  // namespace test_support
