#pragma once

// One tick of the game window: the keyboard and the four gamepad ports
// become the core's input, the game runs as many core frames as it owes, the
// newest picture goes into the frame texture, the periodic background save
// starts, and the window's modal states run (the dialog after a failed save
// on close, the pause menu, the control mapper). The application calls it
// once per GUI frame while a game window is open, in dark mode.

#include <array>
#include <optional>

#include "core/emulator.h"
#include "core/runner.h"
#include "ui/framework/texture.h"
#include "ui/pause_menu.h"
#include "ui/play/overlay.h"
#include "ui/play/tick.h"

namespace ui::framework::window {
class Window;
}

namespace ui::play {

// The game picture's texture, kept by the emulator session while the game
// runs and released with it.
class GameTexture final : public core::emulator::FrameTexture {
 public:
  explicit GameTexture(framework::texture::Texture texture) : texture(std::move(texture)) {}
  framework::texture::Texture texture;
};

struct ViewportResult {
  // The window's inner size in points.
  std::optional<std::array<float, 2>> size;
  // The window is to close: Exit to library, Retry or Discard and close in
  // the save-failed dialog, or the window's close button.
  bool exit = false;
  // The core frames this tick ran, and a core call that failed (the session
  // has paused the game and holds the text as its notice).
  core::emulator::EmulatorSession::Advance advanced;
};

ViewportResult run_viewport(framework::window::Window& ui, core::emulator::EmulatorSession& session,
                            pause_menu::PauseMenu& pause_menu, PlayOverlay& overlay);

// The central panel's content: the picture and the overlay of the moment.
// Returns the pause-menu entry clicked this frame.
std::optional<pause_menu::PauseItem> show_game_surface(framework::window::Window& ui,
                                                       core::emulator::EmulatorSession& session,
                                                       pause_menu::PauseMenu& pause_menu,
                                                       PlayOverlay& overlay);

// Carries out a pause-menu entry on the running game; true only for Exit to
// library, when the window is to close. Texts go to the menu's message.
bool apply_pause_action(core::emulator::EmulatorSession& session, pause_menu::PauseMenu& pause_menu,
                        PlayOverlay& overlay, pause_menu::PauseItem item);

// Puts the picture into the session's frame texture: allocated at the first
// picture, replaced in place afterwards (re-allocated when the size changes).
// A picture whose pixel count does not match its size is dropped, as is one
// the driver refuses; the old picture stays.
void upload_frame(framework::window::Window& ui, core::emulator::EmulatorSession& session,
                  const core::runner::Frame& frame);

}  // namespace ui::play
