#pragma once

// Finds the game and loading windows among the process's native windows by
// their titles, as a player tells them apart.

#include <SDL.h>

#include <cstdint>
#include <string>

namespace app_test {

// The id of the native window with this title, 0 when there is none.
inline std::uint32_t window_titled(const std::string& title) {
  for (std::uint32_t id = 1; id < 256; ++id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    if (w != nullptr && title == SDL_GetWindowTitle(w)) return id;
  }
  return 0;
}

// The window manager's close request for a window, as its close button sends.
inline void push_close(std::uint32_t window) {
  SDL_Event e{};
  e.type = SDL_WINDOWEVENT;
  e.window.windowID = window;
  e.window.event = SDL_WINDOWEVENT_CLOSE;
  SDL_PushEvent(&e);
}

}  // namespace app_test
