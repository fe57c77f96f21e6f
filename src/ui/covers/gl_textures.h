#pragma once

// The cover cache's real seams to the toolkit: textures in the shared OpenGL
// context, and the pass of the main window's current frame. UI thread only.

#include <cstdint>
#include <map>

#include "ui/covers/cache.h"
#include "ui/framework/texture.h"

namespace ui::framework::event_loop {
class Frame;
}

namespace ui::covers {

class GlCoverTextures final : public CoverTextures {
 public:
  std::optional<CoverTexture> load(const CoverPass& pass, std::string_view name,
                                   const CoverImage& image) override;
  void release(const CoverTexture& texture) override;
  std::size_t live() const { return textures_.size(); }

 private:
  std::map<std::uint32_t, ui::framework::texture::Texture> textures_;
};

// The frame's pass number, a repaint that wakes the event loop from any
// thread, and the GL context.
CoverPass cover_pass(ui::framework::event_loop::Frame& frame);

}  // namespace ui::covers
