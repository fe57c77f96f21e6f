// The loading window while a launch is pending and the game window while a
// game runs: both are second native windows, always dark, drawn inside the
// main window's frame. Their initial size is read from play_viewport.json
// when they open, because the framework applies a size only then; afterwards
// only their title and minimum size follow the game.

#include "app/play_window.h"

#include <SDL.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <utility>

#include "app/app.h"
#include "app/launch.h"
#include "product/product.h"
#include "rom_manager/title.h"
#include "ui/play/play.h"
#include "ui/theme.h"

namespace app {

namespace {

std::string window_title(const rom_manager::RomEntry& entry) {
  return fmt::format("{} — {}", rom_manager::title::display_title(entry.title), product::NAME);
}

int points(float value) { return std::max(1, static_cast<int>(std::lround(value))); }

// The picture's size in pixels: the one waiting to be shown, else the one on
// the window's texture.
std::pair<float, float> picture_size(const core::emulator::EmulatorSession& session) {
  if (const core::runner::Runner* runner = session.runner(); runner && runner->frame)
    return {static_cast<float>(runner->frame->width), static_cast<float>(runner->frame->height)};
  if (const auto* shown = dynamic_cast<const ui::play::GameTexture*>(session.frame_texture.get()))
    return {static_cast<float>(shown->texture.width()),
            static_cast<float>(shown->texture.height())};
  return {0.0f, 0.0f};
}

}  // namespace

GameWindowSize game_window_size(float width, float height,
                                const std::optional<play_viewport::PlayViewportSettings>& saved) {
  const float scale = height > 0 ? std::max(480.0f / height, 1.0f) : 1.0f;
  GameWindowSize size;
  // Rounded up: the scaled picture must fit.
  size.min_width = std::max(1, static_cast<int>(std::ceil(width * scale + 16)));
  size.min_height = std::max(1, static_cast<int>(std::ceil(height * scale + 8)));
  if (saved) {
    size.width = std::max(points(saved->width), size.min_width);
    size.height = std::max(points(saved->height), size.min_height);
  } else {
    // Three times a small picture can still be below the minimum (a Game
    // Boy's 144 lines need 3.33): a window never opens smaller than that.
    size.width = std::max(points(3 * width + 16), size.min_width);
    size.height = std::max(points(3 * height + 8), size.min_height);
  }
  return size;
}

bool loading_window_due(rom_manager::System system, std::chrono::steady_clock::time_point queued_at,
                        std::chrono::steady_clock::time_point now) {
  return runs_inline(system) || now - queued_at >= LOADING_DELAY;
}

void CartValeApp::show_loading_viewport(Frame& frame) {
  // Escape in the main window cancels as well: the loading window may not
  // be up yet, or may not have the focus.
  bool escape = false;
  while (frame.main().input().consume_key(ui::framework::input::Modifiers{}, SDLK_ESCAPE))
    escape = true;
  if (escape) {
    cancel_launch();
    frame.request_repaint();
    return;
  }
  if (!loading_window_due(pending_launch->entry.system, pending_launch->queued_at, now())) return;

  ui::framework::window::WindowSpec spec;
  spec.title = window_title(pending_launch->entry);
  spec.width = LOADING_WIDTH;
  spec.height = LOADING_HEIGHT;
  if (!frame.window_open(LOADING_WINDOW_KEY)) {
    if (auto saved = play_viewport::PlayViewportStore::load(play_viewport_path)) {
      spec.width = points(saved->width);
      spec.height = points(saved->height);
    }
  }
  spec.min_width = LOADING_MIN_WIDTH;
  spec.min_height = LOADING_MIN_HEIGHT;

  bool cancel = false;
  const rom_manager::RomEntry& entry = pending_launch->entry;
  frame.show_window(LOADING_WINDOW_KEY, spec, [&](Window& window) {
    ui::theme::DarkModeScope dark(true);
    cancel = ui::play::loading(window, entry);
  });
  if (cancel) {
    cancel_launch();
    frame.request_repaint();
  }
}

void CartValeApp::show_play_viewport(Frame& frame) {
  const auto [picture_width, picture_height] = picture_size(session);
  std::optional<play_viewport::PlayViewportSettings> saved;
  if (!frame.window_open(GAME_WINDOW_KEY))
    saved = play_viewport::PlayViewportStore::load(play_viewport_path);
  const GameWindowSize size = game_window_size(picture_width, picture_height, saved);

  ui::framework::window::WindowSpec spec;
  spec.title = session.entry() ? window_title(*session.entry()) : std::string(product::NAME);
  spec.width = size.width;
  spec.height = size.height;
  spec.min_width = size.min_width;
  spec.min_height = size.min_height;

  ui::play::ViewportResult result;
  Window* game_window = nullptr;
  frame.show_window(GAME_WINDOW_KEY, spec, [&](Window& window) {
    game_window = &window;
    ui::theme::DarkModeScope dark(true);
    result = ui::play::run_viewport(window, session, pause_menu, play_overlay);
  });
  if (result.size) play_viewport_size = std::pair((*result.size)[0], (*result.size)[1]);

  // The game is closed or restarted only after its window has been painted:
  // this frame's picture still uses the game's texture.
  if (result.exit) {
    if (!close_play_viewport() && game_window != nullptr) {
      game_window->cancel_close();
      game_window->request_repaint();
    }
    return;
  }
  const bool restart = std::exchange(play_overlay.restart, false);
  if (!restart || !session.entry()) return;
  const rom_manager::RomEntry game = *session.entry();
  auto saved_game = session.save_now(false);
  if (!saved_game) {
    pause_menu.message = fmt::format("Could not restart: {}", saved_game.error().text());
    return;
  }
  session.stop_without_save();
  play_viewport_open = false;
  play_overlay = ui::play::PlayOverlay{};
  queue_launch(game, false);
}

}  // namespace app
