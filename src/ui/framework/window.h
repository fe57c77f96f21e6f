#pragma once

// One native window: its SDL window, its own ImGui context (ImGui 1.86 has no
// multi-viewport support, so every window has its own context and font
// atlas), the events routed to it and the input of the current frame.
//
// The application sees a Window while it draws into it: the window's input,
// its size, repaint requests, captures for tests and the modal layer. The
// event loop owns the windows and drives begin_frame / end_frame.

#include <SDL.h>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <tl/expected.hpp>
#include <vector>

#include "ui/framework/capture.h"
#include "ui/framework/input.h"
#include "ui/framework/repaint.h"

struct ImGuiContext;
typedef unsigned int ImGuiID;

namespace ui::framework::gl {
class GlContext;
}

namespace ui::framework::window {

struct WindowSpec {
  std::string title;
  // Initial size in points; applied when the window opens, never again, so a
  // size the user dragged to stays.
  int width = 800;
  int height = 600;
  // Kept up to date while the window is shown.
  int min_width = 1;
  int min_height = 1;
  bool resizable = true;
  // The window's class on X11 and app id on Wayland, which desktops match
  // with the menu entry; empty leaves SDL's default (the program's name).
  std::string app_id;
  // A PNG image for the window's icon; one that does not decode leaves the
  // default icon. The bytes must outlive the call that opens the window.
  std::span<const std::uint8_t> icon_png;
};

// Runs for every new ImGui context right after it exists (fonts, style).
using ContextSetup = std::function<void(ImGuiContext*)>;

class Window {
 public:
  // Opens a native window for the shared GL context (which must exist) and
  // gives it its own ImGui context. The error names what failed.
  static tl::expected<std::unique_ptr<Window>, std::string> open(const WindowSpec& spec,
                                                                 gl::GlContext& gl,
                                                                 repaint::Schedule& schedule,
                                                                 const ContextSetup& setup);
  // Creates the SDL window only (the GL context is made for it afterwards).
  static tl::expected<SDL_Window*, std::string> create_sdl_window(const WindowSpec& spec);
  // Adopts an SDL window that already exists (the main window, created
  // before the GL context).
  static tl::expected<std::unique_ptr<Window>, std::string> adopt(SDL_Window* sdl,
                                                                  const WindowSpec& spec,
                                                                  gl::GlContext& gl,
                                                                  repaint::Schedule& schedule,
                                                                  const ContextSetup& setup);

  ~Window();
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // ---- For the application, while it draws this window ----

  input::FrameInput& input() { return input_; }
  const input::FrameInput& input() const { return input_; }
  ImGuiContext* imgui() const { return imgui_; }
  uint32_t id() const { return id_; }
  SDL_Window* sdl() const { return sdl_; }
  // Inner size in points (at least 1 × 1).
  int width() const { return width_; }
  int height() const { return height_; }
  // The shared GL context, for objects such as textures that must be able to
  // tell whether it still exists when they are released.
  const std::shared_ptr<gl::GlContext>& gl_owner() const { return gl_owner_; }
  void set_gl_owner(std::shared_ptr<gl::GlContext> gl) { gl_owner_ = std::move(gl); }
  // The framework counts frames of each window from 1.
  uint64_t frame_number() const { return frame_number_; }

  // Another frame as soon as the limiter allows, or after `delay`.
  void request_repaint();
  void request_repaint_after(std::chrono::milliseconds delay);

  // Keeps the close request of this frame from closing the window.
  void cancel_close() { input_.clear_close_request(); }

  // Reads this frame's pixels once it has been painted, before it is shown.
  void capture_frame(std::function<void(const capture::Image&)> done);

  // Whether an ImGui popup was open before this frame's input was applied.
  // ImGui closes a popup on Escape while it starts the frame, so a dialog
  // that asks "was a popup open?" afterwards would see none.
  bool popup_open_at_frame_start() const { return popup_open_at_start_; }

  // The modal layer: every modal shown this frame registers itself; the last
  // one registered is drawn on top. `is_topmost_modal` answers for the
  // previous frame's order, the newest one known while drawing.
  void register_modal(ImGuiID id) { modals_this_frame_.push_back(id); }
  bool is_topmost_modal(ImGuiID id) const { return topmost_modal_ == id; }
  bool any_modal_last_frame() const { return topmost_modal_ != 0; }

  // The part of the window that panels have not taken yet this frame.
  struct FreeArea {
    float top = 0;
    float bottom = 1;
  };
  FreeArea& free_area() { return free_area_; }

  // ---- For the event loop ----

  std::deque<SDL_Event>& pending_events() { return pending_; }
  // Applies this frame's share of the pending events and starts the ImGui
  // frame; makes this window's ImGui context current.
  void begin_frame(std::chrono::duration<double> delta);
  // Ends the ImGui frame and paints it into the window with the shared GL
  // context, runs the captures and presents.
  void end_frame();
  // Updates title and minimum size (never the size) to a changed spec.
  void update_spec(const WindowSpec& spec);

 private:
  Window(SDL_Window* sdl, gl::GlContext& gl, repaint::Schedule& schedule);
  tl::expected<void, std::string> init_imgui(const ContextSetup& setup);
  void feed_imgui(std::chrono::duration<double> delta);
  void update_cursor();

  SDL_Window* sdl_ = nullptr;
  uint32_t id_ = 0;
  gl::GlContext& gl_;
  std::shared_ptr<gl::GlContext> gl_owner_;
  repaint::Schedule& schedule_;
  ImGuiContext* imgui_ = nullptr;
  bool renderer_ready_ = false;
  WindowSpec spec_;
  int width_ = 1;
  int height_ = 1;
  uint64_t frame_number_ = 0;
  std::deque<SDL_Event> pending_;
  input::FrameInput input_;
  std::vector<std::function<void(const capture::Image&)>> captures_;
  bool popup_open_at_start_ = false;
  std::vector<ImGuiID> modals_this_frame_;
  ImGuiID topmost_modal_ = 0;
  FreeArea free_area_;
  // System cursors made on first use, one per ImGui cursor shape; SDL frees
  // them all when the video system stops, so they live with the window.
  std::vector<SDL_Cursor*> cursors_;
  int shown_cursor_ = -2;
  bool pointer_was_inside_ = false;
};

}  // namespace ui::framework::window
