/*
 * Copies the drawn frame out of OpenGL into a top-down RGBA image and encodes such images as PNG.
 * The encoding happens wholly in memory, so the target file is touched only once the complete PNG
 * exists.
 */
#include "ui/framework/capture.h"

#include <GL/gl.h>

#include <algorithm>
#include <cstring>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb_image_write.h>

#include "atomic_file/atomic_file.h"

namespace ui::framework::capture {

Pixel Image::at(int x, int y) const {
  if (width <= 0 || height <= 0) return {};
  x = std::clamp(x, 0, width - 1);
  y = std::clamp(y, 0, height - 1);
  // Four bytes per pixel, rows without gaps: in an image 4 wide, pixel (1, 2) starts at byte (2 *
  // 4 + 1) * 4 = 36.
  const uint8_t* p = &rgba[(static_cast<size_t>(y) * width + x) * 4];
  return {p[0], p[1], p[2], p[3]};
}

Image read_framebuffer(int width, int height) {
  Image image;
  image.width = std::max(1, width);
  image.height = std::max(1, height);
  const size_t row = static_cast<size_t>(image.width) * 4;
  std::vector<uint8_t> bottom_up(row * image.height);
  // The buffer has no padding between rows, so any pack settings left by other GL code must be
  // overridden before reading.
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glPixelStorei(GL_PACK_ROW_LENGTH, 0);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, image.width, image.height, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
  // OpenGL's rows start at the bottom; images start at the top.
  image.rgba.resize(bottom_up.size());
  // With a height of 3, row 0 takes source row 2, row 1 stays in the middle and row 2 takes source
  // row 0.
  for (int y = 0; y < image.height; ++y) {
    std::memcpy(&image.rgba[row * y], &bottom_up[row * (image.height - 1 - y)], row);
  }
  for (size_t i = 3; i < image.rgba.size(); i += 4) image.rgba[i] = 255;
  return image;
}

io::Status write_png(const Image& image, const std::filesystem::path& path) {
  // The encoder trusts the dimensions it is given, so a buffer too short for them is refused here.
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * image.height * 4) {
    return io::fail(io::ErrorKind::InvalidInput, "empty image");
  }
  std::vector<uint8_t> png;
  // The encoder hands over its output through this callback; the context pointer is the vector
  // that collects it.
  auto append = [](void* context, void* data, int size) {
    auto* out = static_cast<std::vector<uint8_t>*>(context);
    auto* bytes = static_cast<const uint8_t*>(data);
    out->insert(out->end(), bytes, bytes + size);
  };
  if (stbi_write_png_to_func(append, &png, image.width, image.height, 4, image.rgba.data(),
                             image.width * 4) == 0) {
    return io::fail(io::ErrorKind::Other, "could not encode the image");
  }
  return atomic_file::write(path, std::span<const uint8_t>(png));
}

}  // namespace ui::framework::capture
