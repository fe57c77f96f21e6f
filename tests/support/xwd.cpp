/*
 * Reads windows through two command-line tools: find_window turns a process and title into a
 * window id, and read_window turns an id into pixels. The dump is a header of big-endian 32-bit
 * words, a colour table, then the rows. Either function gives none when its tool reports failure.
 */
#include "support/xwd.h"

namespace test_support {

std::optional<WindowImage> read_window(const std::string& window_id, const EnvChanges& env) {
  const auto shot = run_program({"xwd", "-silent", "-id", window_id}, env);
  const std::string& d = shot.out;
  if (shot.status != 0 || d.size() < 100) return std::nullopt;
  auto field = [&](std::size_t i) {
    std::uint32_t v = 0;
    for (std::size_t k = 0; k < 4; ++k) v = v << 8 | static_cast<unsigned char>(d[i * 4 + k]);
    return v;
  };
  const std::uint32_t header = field(0), byte_order = field(7), bpp = field(11), line = field(12),
                      width = field(4), height = field(5), colours = field(19);
  if (bpp != 32) return std::nullopt;
  // Each colour table entry takes 12 bytes, so 256 entries put the pixels 3072 bytes after the
  // header.
  const std::size_t start = header + static_cast<std::size_t>(colours) * 12;
  // Checked once for all rows, as the loop below indexes the dump unchecked.
  if (start + static_cast<std::size_t>(height) * line > d.size()) return std::nullopt;
  WindowImage image;
  image.width = static_cast<int>(width);
  image.height = static_cast<int>(height);
  image.pixels.reserve(static_cast<std::size_t>(width) * height);
  for (std::uint32_t y = 0; y < height; ++y) {
    for (std::uint32_t x = 0; x < width; ++x) {
      const std::size_t at = start + static_cast<std::size_t>(y) * line + x * 4;
      auto byte = [&](std::size_t k) { return static_cast<unsigned char>(d[at + k]); };
      // Least significant byte first: blue, green, red.
      image.pixels.push_back(byte_order == 0 ? Rgb{byte(2), byte(1), byte(0)}
                                             : Rgb{byte(1), byte(2), byte(3)});
    }
  }
  return image;
}

// The title is placed in a regular expression, so characters such as "." or "(" act as pattern
// syntax.
std::optional<std::string> find_window(int pid, const std::string& title, const EnvChanges& env) {
  const auto found = run_program(
      {"xdotool", "search", "--all", "--pid", std::to_string(pid), "--name", "^" + title + "$"},
      env);
  const std::string window = found.out.substr(0, found.out.find('\n'));
  if (found.status != 0 || window.empty()) return std::nullopt;
  return window;
}

}  // namespace test_support
