#pragma once

// The one OpenGL context of the process. Every native window draws with it:
// the context is made current on a window before that window paints, and
// hardware-rendering cores share it, so textures and framebuffers made in one
// window can be shown in another.

#include <SDL.h>

namespace ui::framework::gl {

class GlContext {
 public:
  GlContext(SDL_GLContext handle, SDL_Window* window) : handle_(handle), window_(window) {}
  GlContext(const GlContext&) = delete;
  GlContext& operator=(const GlContext&) = delete;

  // False once the framework has destroyed the context at shutdown: GL objects
  // that outlive it must not be deleted through it any more.
  bool alive() const { return handle_ != nullptr; }
  SDL_GLContext handle() const { return handle_; }
  // The window the context is current on (the window being painted, or the
  // main window between paints).
  SDL_Window* current_window() const { return window_; }

  // Makes the context current on `window`; false (with SDL's reason in the
  // log) when the driver refuses.
  bool make_current(SDL_Window* window);
  // Makes it current again on the window it was last current on.
  bool make_current() { return make_current(window_); }

  // An OpenGL entry point by name, for code that loads its own functions.
  void* get_proc_address(const char* name) const { return SDL_GL_GetProcAddress(name); }

  // Called by the framework just before SDL_GL_DeleteContext.
  void mark_destroyed() {
    handle_ = nullptr;
    window_ = nullptr;
  }

 private:
  SDL_GLContext handle_;
  SDL_Window* window_;
};

}  // namespace ui::framework::gl
