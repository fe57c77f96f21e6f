/*
 * Puts RGBA pixels into OpenGL textures and owns their names. Creating and updating first run the
 * same size check, then work inside an UploadScope, which binds the texture and puts the caller's
 * binding and unpack settings back at the end of the block. A name of 0 marks an object that owns
 * nothing, which is what a move leaves behind, and release() relies on it. Every call here needs
 * the shared context to be current.
 */
#include "ui/framework/texture.h"

#include <GL/gl.h>

#include "ui/framework/gl.h"

namespace ui::framework::texture {

namespace {

// Runs before any upload because glTexImage2D reads width × height × 4 bytes without knowing how
// long the span is: 160 × 144 needs 92160. The product is taken in size_t so that it does not
// overflow int, and a longer span passes.
io::Status check_pixels(int width, int height, std::span<const uint8_t> rgba) {
  if (width <= 0 || height <= 0) {
    return io::fail(io::ErrorKind::InvalidInput, "texture size must be positive");
  }
  GLint max_size = 0;
  glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_size);
  if (max_size > 0 && (width > max_size || height > max_size)) {
    return io::fail(io::ErrorKind::InvalidInput, "texture too large for the graphics driver");
  }
  if (rgba.size() < static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
    return io::fail(io::ErrorKind::InvalidInput, "too few pixels for the texture size");
  }
  return {};
}

GLint gl_filter(Filter filter) { return filter == Filter::Nearest ? GL_NEAREST : GL_LINEAR; }

// Uploads with the unpack state our rows need, whatever a core left behind,
// and keeps the texture binding of whoever drew before.
class UploadScope {
 public:
  explicit UploadScope(GLuint name) {
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previous_);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment_);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &row_length_);
    // RGBA rows are multiples of 4 bytes, so alignment 4 adds no padding; row length 0 means rows
    // are exactly `width` pixels long.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    glBindTexture(GL_TEXTURE_2D, name);
  }
  ~UploadScope() {
    glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previous_));
    glPixelStorei(GL_UNPACK_ALIGNMENT, alignment_);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, row_length_);
  }

 private:
  GLint previous_ = 0, alignment_ = 4, row_length_ = 0;
};

}  // namespace

io::Result<Texture> Texture::create(std::shared_ptr<gl::GlContext> gl, int width, int height,
                                    std::span<const uint8_t> rgba, Filter filter) {
  if (!gl || !gl->alive()) return io::fail(io::ErrorKind::Other, "no OpenGL context");
  if (auto ok = check_pixels(width, height, rgba); !ok) return tl::unexpected(ok.error());
  GLuint name = 0;
  glGenTextures(1, &name);
  if (name == 0) return io::fail(io::ErrorKind::Other, "could not create a texture");
  {
    UploadScope scope(name);
    // OpenGL's default minifying filter expects mipmaps. Level 0 is the only one uploaded, so
    // without this the texture would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(filter));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
  }
  if (glGetError() == GL_OUT_OF_MEMORY) {
    // No Texture owns the name yet, so it has to be deleted by hand here.
    glDeleteTextures(1, &name);
    return io::fail(io::ErrorKind::Other, "out of graphics memory");
  }
  return Texture(std::move(gl), name, width, height);
}

Texture::Texture(Texture&& other) noexcept
    : gl_(std::move(other.gl_)),
      name_(std::exchange(other.name_, 0)),
      width_(other.width_),
      height_(other.height_) {}

Texture& Texture::operator=(Texture&& other) noexcept {
  if (this != &other) {
    // Must come before gl_ is replaced: the old name has to be deleted through the context it
    // belongs to.
    release();
    gl_ = std::move(other.gl_);
    name_ = std::exchange(other.name_, 0);
    width_ = other.width_;
    height_ = other.height_;
  }
  return *this;
}

Texture::~Texture() { release(); }

void Texture::release() {
  // Once the context is gone its objects went with it.
  if (name_ != 0 && gl_ && gl_->alive()) glDeleteTextures(1, &name_);
  name_ = 0;
}

io::Status Texture::update(int width, int height, std::span<const uint8_t> rgba) {
  if (name_ == 0 || !gl_ || !gl_->alive()) return io::fail(io::ErrorKind::Other, "no texture");
  if (auto ok = check_pixels(width, height, rgba); !ok) return ok;
  UploadScope scope(name_);
  if (width == width_ && height == height_) {
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
  } else {
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                 rgba.data());
    // Recorded so that the next update of this size takes the in-place branch above.
    width_ = width;
    height_ = height;
  }
  return {};
}

void Texture::set_filter(Filter filter) {
  if (name_ == 0 || !gl_ || !gl_->alive()) return;
  UploadScope scope(name_);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(filter));
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(filter));
}

}  // namespace ui::framework::texture
