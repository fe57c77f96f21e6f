#pragma once

// RGBA textures in the shared OpenGL context, for pictures the windows show
// (the game picture, covers). A texture is created, updated in place and
// deleted on the UI thread while the context is alive; ImGui draws it through
// `imgui_id()`.

#include <cstdint>
#include <memory>
#include <span>
#include <utility>

#include "io/error.h"

namespace ui::framework::gl {
class GlContext;
}

namespace ui::framework::texture {

enum class Filter {
  Linear,   // smooth scaling (covers, icons)
  Nearest,  // sharp pixels (a game's picture)
};

class Texture {
 public:
  // A `width` × `height` texture filled from tightly packed RGBA rows, top row
  // first. Fails when the size is not positive or too large for the driver,
  // when `rgba` is shorter than width × height × 4, or when the context is gone.
  static io::Result<Texture> create(std::shared_ptr<gl::GlContext> gl, int width, int height,
                                    std::span<const uint8_t> rgba, Filter filter = Filter::Linear);

  Texture(Texture&& other) noexcept;
  Texture& operator=(Texture&& other) noexcept;
  Texture(const Texture&) = delete;
  Texture& operator=(const Texture&) = delete;
  ~Texture();

  // Replaces the pixels; the same size is updated in place, another size
  // reallocates the storage under the same name.
  io::Status update(int width, int height, std::span<const uint8_t> rgba);
  void set_filter(Filter filter);

  int width() const { return width_; }
  int height() const { return height_; }
  uint32_t gl_name() const { return name_; }
  // The value ImGui's image calls take.
  void* imgui_id() const { return reinterpret_cast<void*>(static_cast<uintptr_t>(name_)); }

 private:
  Texture(std::shared_ptr<gl::GlContext> gl, uint32_t name, int width, int height)
      : gl_(std::move(gl)), name_(name), width_(width), height_(height) {}
  void release();

  std::shared_ptr<gl::GlContext> gl_;
  uint32_t name_ = 0;
  int width_ = 0;
  int height_ = 0;
};

}  // namespace ui::framework::texture
