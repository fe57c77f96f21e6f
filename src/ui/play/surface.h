#pragma once

// The content of the game window's central panel: the picture fitted to the
// window with sharp pixels, and over it the pause menu while paused, the
// start hint while running, or the control mapper's panel.

#include <optional>
#include <string>

#include "input/mapping.h"
#include "rom_manager/mod.h"
#include "ui/pause_menu.h"
#include "ui/play/overlay.h"
#include "ui/play/tick.h"

namespace ui::framework::window {
class Window;
}
namespace core::emulator {
class EmulatorSession;
}

namespace ui::play {

// What the surface shows, read from the emulator session.
struct SurfaceView {
  // The frame texture as ImGui draws it, with its size in pixels; null while
  // the game has no texture yet.
  void* texture = nullptr;
  Size texture_size;
  // The last frame's display size; used while a game runs.
  Size display_size;
  bool running = false;  // a runner is present
  bool paused = false;
  const rom_manager::RomEntry* entry = nullptr;
  bool has_resume_point = false;
  const input::mapping::SystemInputMap* player1_map = nullptr;
  // The control mapper runs: only the picture is drawn here, its panel goes
  // over it.
  bool mapper_open = false;
};

// Draws the surface into the current ImGui window (the central panel) over
// `panel`, the panel's full area, and returns the pause-menu entry clicked.
// Without a texture it only says "Waiting for frame…".
std::optional<pause_menu::PauseItem> draw_surface(framework::window::Window& ui, const Rect& panel,
                                                  const SurfaceView& view,
                                                  pause_menu::PauseMenu& pause_menu,
                                                  PlayOverlay& overlay);

// The start hint's seconds of full view, before it fades.
inline constexpr double START_HINT_SECONDS = 3.0;

}  // namespace ui::play
