/*
 * Owns the cover textures in a map keyed by GL name; the handle given out is only a view, and
 * releasing it erases the owning entry.
 */
#include "ui/covers/gl_textures.h"

#include "ui/framework/event_loop.h"

namespace ui::covers {

namespace texture = ui::framework::texture;

std::optional<CoverTexture> GlCoverTextures::load(const CoverPass& pass, std::string_view,
                                                  const CoverImage& image) {
  if (!pass.gl) return std::nullopt;
  io::Result<texture::Texture> made =
      texture::Texture::create(pass.gl, image.width, image.height, image.rgba);
  if (!made) return std::nullopt;
  const CoverTexture view{made->imgui_id(), made->width(), made->height()};
  const std::uint32_t name = made->gl_name();
  textures_.insert_or_assign(name, std::move(*made));
  return view;
}

void GlCoverTextures::release(const CoverTexture& texture) {
  // Relies on the handle from imgui_id() holding the GL name as its integer value; a name not in
  // the map erases nothing.
  textures_.erase(static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(texture.id)));
}

CoverPass cover_pass(ui::framework::event_loop::Frame& frame) {
  return CoverPass{frame.frame_number(), [waker = frame.waker()] { waker.wake(); }, frame.gl()};
}

}  // namespace ui::covers
