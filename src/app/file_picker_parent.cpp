// The window system's handle of a window. Kept apart: the X11 headers that
// come with it define macros (Status, Success, ...) that clash with names
// everywhere else.

#include <SDL.h>
#include <SDL_syswm.h>
#include <fmt/format.h>

#include "app/file_picker.h"

namespace app::file_picker {

std::string parent_handle(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) return {};
#if defined(SDL_VIDEO_DRIVER_X11)
  if (info.subsystem == SDL_SYSWM_X11)
    return fmt::format("x11:{:x}", static_cast<unsigned long>(info.info.x11.window));
#endif
  return {};
}

}  // namespace app::file_picker
