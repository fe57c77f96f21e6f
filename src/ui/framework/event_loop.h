#pragma once

// The application framework: opens the main window with the one OpenGL
// context of the process, runs the event loop on the main thread and calls the
// application once per frame. Inside a frame the application may show a second
// native window (the game window), which is drawn at once, inside that frame,
// with its own ImGui context and the shared GL context.
//
// Frames run only when there is a reason: input, a repaint request (now or
// after an interval), or a wake-up from another thread. Otherwise the loop
// sleeps on the event queue and uses no CPU. There is no vsync to pace frames
// (Xvfb has none, and two windows swapping on one context would halve each
// other's rate), so the loop limits its own frame rate.

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <tl/expected.hpp>

#include "ui/framework/input.h"
#include "ui/framework/window.h"

namespace ui::framework::gl {
class GlContext;
}

namespace ui::framework::event_loop {

// What stopped the framework from starting, as the sentence shown to the user.
struct FrameworkError {
  std::string message;
  const std::string& text() const { return message; }
};

// Wakes the event loop from any thread: the next frame runs as soon as the
// frame limiter allows. Waking a loop that has ended does nothing.
class Waker {
 public:
  Waker() = default;
  void wake() const;

  struct State;
  explicit Waker(std::shared_ptr<State> state) : state_(std::move(state)) {}

 private:
  std::shared_ptr<State> state_;
};

struct Options {
  window::WindowSpec main_window;
  // Upper bound of frames per second over all windows (0: no limit).
  int max_frames_per_second = 60;
  // Runs for the ImGui context of every window right after it is created:
  // fonts and style. Without fonts of its own a context gets the system's
  // sans-serif face, or ImGui's built-in font when there is none.
  window::ContextSetup setup_context;
  // The size of that fallback face in pixels (the body text size).
  float default_font_size = 15.5f;
  // False draws every secondary window inside the main window, as happens
  // when the window system refuses to open one (tests use it to get there).
  bool native_secondary_windows = true;
};

class Loop;

// What the application sees during one frame of the main window.
class Frame {
 public:
  explicit Frame(Loop& loop) : loop_(loop) {}

  window::Window& main();
  // The main window's input of this frame.
  input::FrameInput& input() { return main().input(); }
  std::shared_ptr<gl::GlContext> gl() const;
  Waker waker() const;

  void request_repaint();
  void request_repaint_after(std::chrono::milliseconds delay);

  // Shows the secondary window named `key` for this frame: opens it on first
  // use with `spec`, keeps its title and minimum size up to date, and calls
  // `draw` with it at once, with its ImGui context current. A window that a
  // frame does not show is closed at the end of that frame. Where no native
  // window can be opened it is drawn inside the main window instead; the
  // result tells which (true: a native window).
  bool show_window(std::string_view key, const window::WindowSpec& spec,
                   const std::function<void(window::Window&)>& draw);
  bool window_open(std::string_view key) const;

  // Ends the loop after this frame, as an accepted close of the main window.
  void quit();

  std::chrono::steady_clock::time_point now() const;
  uint64_t frame_number() const;

 private:
  Loop& loop_;
};

class App {
 public:
  virtual ~App() = default;
  virtual void update(Frame& frame) = 0;
  // After the last frame, while the windows and the GL context still exist.
  virtual void on_exit() {}
};

// Handed to the application's factory once the main window and the GL
// context exist.
struct Creation {
  std::shared_ptr<gl::GlContext> gl;
  window::Window& main;
  Waker waker;
};

using AppFactory =
    std::function<tl::expected<std::unique_ptr<App>, FrameworkError>(Creation& creation)>;

// Opens the main window, builds the application and runs frames until the
// main window's close request is not cancelled (SIGTERM is one too) or the
// application quits. The windows and the GL context are gone on return.
tl::expected<void, FrameworkError> run(const Options& options, const AppFactory& factory);

}  // namespace ui::framework::event_loop
