/*
 * Binds the shared context to a window and records that window only after SDL accepts the switch,
 * so a refused one leaves the earlier record standing.
 */
#include "ui/framework/gl.h"

#include "logging/logging.h"

namespace ui::framework::gl {

bool GlContext::make_current(SDL_Window* window) {
  if (handle_ == nullptr || window == nullptr) return false;
  if (SDL_GL_MakeCurrent(window, handle_) != 0) {
    static const auto log = logging::get("cartvale::ui::framework::gl");
    log->error("could not make the OpenGL context current: {}", SDL_GetError());
    return false;
  }
  window_ = window;
  return true;
}

}  // namespace ui::framework::gl
