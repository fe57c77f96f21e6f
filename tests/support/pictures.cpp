/*
 * Builds image files in memory and reads windows back as pixels. The one-colour PNG and JPEG
 * builders fill an RGBA buffer and let stb write the encoded bytes through append into a string,
 * while the header-only PNG is assembled by hand. read_window parses the dump xwd prints into a
 * WindowImage, which write_png can save. The xwd and xdotool runs take the caller's env, which can
 * select the display.
 */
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
  // stb may hand over one image in several pieces, so each is added to the end of the caller's
  // string.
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
    // 0u - (crc & 1u) is all ones when the low bit is set and zero otherwise, so the polynomial is
    // applied or left out without a branch.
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
  // The length counts only the data: 4 + 4 bytes of size, then bit depth, colour type and three
  // zero bytes make 13. The CRC covers the chunk type as well, which is why chunk begins with
  // IHDR.
  put_u32(out, 13);
  out += chunk;
  put_u32(out, crc32_of(chunk));
  return out;
}

std::optional<WindowImage> read_window(const std::string& window_id, const EnvChanges& env) {
  const auto shot = run_program({"xwd", "-silent", "-id", window_id}, env);
  const std::string& d = shot.out;
  // The highest header word read below is 19, which ends at byte 80, so 100 bytes cover every
  // field() call.
  if (shot.status != 0 || d.size() < 100) return std::nullopt;
  auto field = [&](std::size_t i) {
    std::uint32_t v = 0;
    // Words are read most significant byte first whatever the host's order: bytes 00 00 05 00 give
    // 1280.
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(d[i * 4 + k]);
    return v;
  };
  const std::uint32_t header = field(0), byte_order = field(7), bpp = field(11), line = field(12),
                      width = field(4), height = field(5), colours = field(19);
  if (bpp != 32) return std::nullopt;
  // The pixels follow the header and a colour table of 12 bytes an entry: a header of 120 bytes
  // with 256 colours puts them at 120 + 3072 = 3192.
  const std::size_t start = header + static_cast<std::size_t>(colours) * 12;
  if (start + static_cast<std::size_t>(height) * line > d.size()) return std::nullopt;
  WindowImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      // Rows lie `line` bytes apart, which can be more than width * 4 when they are padded.
      const std::size_t at = start + static_cast<std::size_t>(y) * line + x * 4;
      auto byte = [&](std::size_t k) { return static_cast<unsigned char>(d[at + k]); };
      // Least significant byte first: blue, green, red.
      image.pixels.push_back(byte_order == 0 ? Rgb{byte(2), byte(1), byte(0)}
                                             : Rgb{byte(1), byte(2), byte(3)});
    }
  }
  return image;
}

bool write_png(const WindowImage& image, const std::filesystem::path& path) {
  if (image.width <= 0 || image.height <= 0) return false;
  std::vector<std::uint8_t> rgb;
  rgb.reserve(image.pixels.size() * 3);
  for (const Rgb& p : image.pixels)
    for (int channel : {p.r, p.g, p.b}) rgb.push_back(static_cast<std::uint8_t>(channel));
  std::error_code ec;
  // With ec a failure to create the directory does not throw; the result of the write below tells
  // the caller the outcome.
  std::filesystem::create_directories(path.parent_path(), ec);
  return stbi_write_png(path.c_str(), image.width, image.height, 3, rgb.data(), image.width * 3) !=
         0;
}

std::optional<std::string> find_window(int pid, const std::string& title, const EnvChanges& env) {
  const auto found = run_program(
      {"xdotool", "search", "--all", "--pid", std::to_string(pid), "--name", "^" + title + "$"},
      env);
  // Without a newline find gives npos and substr takes the whole output; empty output leaves
  // window empty, which gives none.
  const std::string window = found.out.substr(0, found.out.find('\n'));
  if (found.status != 0 || window.empty()) return std::nullopt;
  return window;
}

}  // namespace test_support
