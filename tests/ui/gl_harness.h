#pragma once

// Runs the real framework under the test's display with a scripted
// application: the script is called once per frame and ends the run with
// `quit()`. Events are injected through SDL's queue, as the window system
// would deliver them.

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "ui/fonts.h"
#include "ui/framework/event_loop.h"
#include "ui/theme.h"

namespace ui_test {

namespace fw = ui::framework;

inline fw::event_loop::Options test_options(std::string title = "CartVale test", int width = 640,
                                            int height = 480) {
  fw::event_loop::Options options;
  options.main_window.title = std::move(title);
  options.main_window.width = width;
  options.main_window.height = height;
  options.main_window.min_width = 320;
  options.main_window.min_height = 240;
  options.setup_context = [](ImGuiContext* context) {
    ui::fonts::install(context);
    ui::theme::apply(context);
  };
  return options;
}

class ScriptApp : public fw::event_loop::App {
 public:
  ScriptApp(std::function<void(fw::event_loop::Frame&)> step, uint64_t budget)
      : step_(std::move(step)), budget_(budget) {}
  void update(fw::event_loop::Frame& frame) override {
    if (frame.frame_number() > budget_) {
      ADD_FAILURE() << "the script did not finish within " << budget_ << " frames";
      frame.quit();
      return;
    }
    step_(frame);
  }

 private:
  std::function<void(fw::event_loop::Frame&)> step_;
  uint64_t budget_;
};

inline void run_script(const fw::event_loop::Options& options,
                       std::function<void(fw::event_loop::Frame&)> step, uint64_t budget = 2000) {
  auto result = fw::event_loop::run(options, [&](fw::event_loop::Creation& creation) {
    // The real pointer of the display must not wander into our windows and
    // move the injected one.
    SDL_WarpMouseGlobal(0, 0);
    (void)creation;
    return tl::expected<std::unique_ptr<fw::event_loop::App>, fw::event_loop::FrameworkError>(
        std::make_unique<ScriptApp>(std::move(step), budget));
  });
  ASSERT_TRUE(result) << result.error().message;
}

inline void push_motion(uint32_t window_id, int x, int y) {
  SDL_Event e{};
  e.type = SDL_MOUSEMOTION;
  e.motion.windowID = window_id;
  e.motion.x = x;
  e.motion.y = y;
  SDL_PushEvent(&e);
}

inline void push_button(uint32_t window_id, int x, int y, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
  e.button.windowID = window_id;
  e.button.button = SDL_BUTTON_LEFT;
  e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.button.clicks = 1;
  e.button.x = x;
  e.button.y = y;
  SDL_PushEvent(&e);
}

inline void push_click(uint32_t window_id, float x, float y) {
  const int ix = static_cast<int>(x), iy = static_cast<int>(y);
  push_motion(window_id, ix, iy);
  push_button(window_id, ix, iy, true);
  push_button(window_id, ix, iy, false);
}

inline void push_key(uint32_t window_id, SDL_Keycode key, SDL_Scancode scancode, bool down) {
  SDL_Event e{};
  e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
  e.key.windowID = window_id;
  e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
  e.key.keysym.sym = key;
  e.key.keysym.scancode = scancode;
  SDL_PushEvent(&e);
}

inline void push_key_press(uint32_t window_id, SDL_Keycode key, SDL_Scancode scancode) {
  push_key(window_id, key, scancode, true);
  push_key(window_id, key, scancode, false);
}

// The tests share one display without a window manager, where every window
// shown takes the keyboard focus. Losing it releases every held key and
// button, as it must for a user, but it ends an injected drag or held key at
// whatever moment another test opens a window. From the call on (within a
// frame: SDL's event queue must exist) until the run ends, focus losses are
// dropped before they reach the window.
inline void keep_keyboard_focus() {
  SDL_SetEventFilter(
      [](void*, SDL_Event* e) -> int {
        return e->type == SDL_WINDOWEVENT && e->window.event == SDL_WINDOWEVENT_FOCUS_LOST ? 0 : 1;
      },
      nullptr);
}

}  // namespace ui_test
