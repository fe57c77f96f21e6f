#pragma once

// The sizes and timing of the game and loading windows, apart from the
// windows themselves so they can be checked without a display.

#include <chrono>
#include <optional>

#include "play_viewport/play_viewport.h"
#include "rom_manager/mod.h"

namespace app {

// The loading window's size without a saved game window size, and its
// smallest size.
inline constexpr int LOADING_WIDTH = 784;
inline constexpr int LOADING_HEIGHT = 680;
inline constexpr int LOADING_MIN_WIDTH = 440;
inline constexpr int LOADING_MIN_HEIGHT = 360;

// A slow launch shows its loading window only after this long, so a quick
// one does not flash a window.
inline constexpr std::chrono::milliseconds LOADING_DELAY{100};

// The fixed identities of the two windows among the framework's windows.
inline constexpr char LOADING_WINDOW_KEY[] = "cartvale_loading";
inline constexpr char GAME_WINDOW_KEY[] = "cartvale_game";

struct GameWindowSize {
  int min_width = 1;
  int min_height = 1;
  // The size the window opens at.
  int width = 1;
  int height = 1;
};

// For a picture of `width` × `height` pixels: scaled up by max(480 / height,
// 1) plus a small border as the minimum; the saved size raised to that
// minimum, or three times the picture plus the border (never below the
// minimum) without one.
GameWindowSize game_window_size(float width, float height,
                                const std::optional<play_viewport::PlayViewportSettings>& saved);

// Whether the loading window shows this frame: at once for a system loaded
// on the main thread (its load will block the frames that follow), else once
// LOADING_DELAY has passed since the launch was queued.
bool loading_window_due(rom_manager::System system, std::chrono::steady_clock::time_point queued_at,
                        std::chrono::steady_clock::time_point now);

}  // namespace app
