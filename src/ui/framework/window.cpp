/*
 * Runs one native window through its life: SDL window, ImGui context, OpenGL renderer, then frame
 * after frame. begin_frame() turns the waiting SDL events into this frame's input, hands it to
 * ImGui and opens the ImGui frame; the application draws; end_frame() renders, serves captures and
 * presents. The GL context is shared with other windows, so it is made current for this window
 * before each use. ImGui's current context is global too, and both frame calls set it first.
 */
#include "ui/framework/window.h"

#include <GL/gl.h>
#include <imgui.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>
#include <stb_image.h>

#include <algorithm>
#include <cfloat>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "ui/framework/gl.h"

namespace ui::framework::window {

namespace {

const char* clipboard_text(void*) {
  // ImGui keeps the pointer until the next call: one buffer per thread.
  thread_local std::string text;
  // SDL hands over a copy that the caller frees with SDL_free. The text moves into the buffer
  // first, and a failed read gives an empty string.
  char* sdl_text = SDL_GetClipboardText();
  text = sdl_text != nullptr ? sdl_text : "";
  SDL_free(sdl_text);
  return text.c_str();
}

void set_clipboard_text(void*, const char* text) { SDL_SetClipboardText(text); }

// Tells ImGui which entry of KeysDown stands for each key it knows. The entries are SDL scancodes
// because feed_imgui() fills KeysDown by scancode; the two must keep the same numbering. The
// letters serve the text field shortcuts such as copy, paste and undo.
void install_key_map(ImGuiIO& io) {
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

// Restores the ImGui context that was current when it was made.
class ContextScope {
 public:
  explicit ContextScope(ImGuiContext* ctx) : previous_(ImGui::GetCurrentContext()) {
    ImGui::SetCurrentContext(ctx);
  }
  ~ContextScope() { ImGui::SetCurrentContext(previous_); }
  // For a scope that destroys `ctx` itself: without this the destructor would make a deleted
  // context current again.
  void forget_previous_if(ImGuiContext* ctx) {
    if (previous_ == ctx) previous_ = nullptr;
  }

 private:
  ImGuiContext* previous_;
};

// Sets an environment variable for a scope (nothing when `value` is empty)
// and restores what was there.
class EnvOverride {
 public:
  EnvOverride(const char* name, const std::string& value) : name_(name) {
    if (value.empty()) return;
    active_ = true;
    // Copied into a string because setenv may invalidate the pointer getenv returned. An empty
    // optional means the variable did not exist, so the destructor unsets it instead of leaving it
    // empty.
    if (const char* old = std::getenv(name)) previous_ = std::string(old);
    setenv(name, value.c_str(), 1);
  }
  ~EnvOverride() {
    if (!active_) return;
    if (previous_) {
      setenv(name_, previous_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  EnvOverride(const EnvOverride&) = delete;
  EnvOverride& operator=(const EnvOverride&) = delete;

 private:
  // Not copied, so the name must outlive the scope; the callers pass literals.
  const char* name_;
  bool active_ = false;
  std::optional<std::string> previous_;
};

void set_icon(SDL_Window* sdl, std::span<const std::uint8_t> png) {
  // 16u << 20 is 16 MiB, which also keeps the size well inside the int that stb_image takes.
  if (png.empty() || png.size() > (16u << 20)) return;
  int w = 0, h = 0, channels = 0;
  stbi_uc* pixels =
      stbi_load_from_memory(png.data(), static_cast<int>(png.size()), &w, &h, &channels, 4);
  if (pixels == nullptr) return;
  // Four channels were asked for, so a row is w * 4 bytes. The surface borrows the pixels, which
  // is why they are freed after it.
  SDL_Surface* surface =
      SDL_CreateRGBSurfaceWithFormatFrom(pixels, w, h, 32, w * 4, SDL_PIXELFORMAT_RGBA32);
  if (surface != nullptr) {
    SDL_SetWindowIcon(sdl, surface);
    SDL_FreeSurface(surface);
  }
  stbi_image_free(pixels);
}

}  // namespace

tl::expected<SDL_Window*, std::string> Window::create_sdl_window(const WindowSpec& spec) {
  Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
  if (spec.resizable) flags |= SDL_WINDOW_RESIZABLE;
  SDL_Window* sdl = nullptr;
  {
    // SDL takes the class from the environment while it creates the window;
    // the variables are put back at once so child programs do not inherit
    // them.
    const EnvOverride x11("SDL_VIDEO_X11_WMCLASS", spec.app_id);
    const EnvOverride wayland("SDL_VIDEO_WAYLAND_WMCLASS", spec.app_id);
    // A width or height of 0 or less in the spec becomes 1.
    sdl = SDL_CreateWindow(spec.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                           std::max(1, spec.width), std::max(1, spec.height), flags);
  }
  if (sdl == nullptr) return tl::unexpected(std::string(SDL_GetError()));
  SDL_SetWindowMinimumSize(sdl, std::max(1, spec.min_width), std::max(1, spec.min_height));
  set_icon(sdl, spec.icon_png);
  return sdl;
}

tl::expected<std::unique_ptr<Window>, std::string> Window::open(const WindowSpec& spec,
                                                                gl::GlContext& gl,
                                                                repaint::Schedule& schedule,
                                                                const ContextSetup& setup) {
  auto sdl = create_sdl_window(spec);
  if (!sdl) return tl::unexpected(sdl.error());
  return adopt(*sdl, spec, gl, schedule, setup);
}

tl::expected<std::unique_ptr<Window>, std::string> Window::adopt(SDL_Window* sdl,
                                                                 const WindowSpec& spec,
                                                                 gl::GlContext& gl,
                                                                 repaint::Schedule& schedule,
                                                                 const ContextSetup& setup) {
  // From here the Window owns `sdl`. When init_imgui() fails, the unique_ptr destroys the native
  // window too, so a caller must not use or destroy it after an error. The constructor is private,
  // which rules out std::make_unique.
  std::unique_ptr<Window> w(new Window(sdl, gl, schedule));
  w->spec_ = spec;
  if (auto ok = w->init_imgui(setup); !ok) return tl::unexpected(ok.error());
  return w;
}

Window::Window(SDL_Window* sdl, gl::GlContext& gl, repaint::Schedule& schedule)
    : sdl_(sdl), id_(SDL_GetWindowID(sdl)), gl_(gl), schedule_(schedule) {}

tl::expected<void, std::string> Window::init_imgui(const ContextSetup& setup) {
  // A fresh context gets a font atlas of its own: the OpenGL3 renderer keeps
  // one font texture per context.
  ImGuiContext* previous = ImGui::GetCurrentContext();
  // The new context is made current for the setup below, and the earlier one is put back at the
  // end, on failure as well, so opening a window in the middle of another's frame does not
  // redirect that frame's drawing.
  imgui_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(imgui_);
  ImGuiIO& io = ImGui::GetIO();
  io.IniFilename = nullptr;  // no imgui.ini in whatever folder we were started in
  io.LogFilename = nullptr;
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
  io.BackendPlatformName = "cartvale_sdl";
  io.GetClipboardTextFn = clipboard_text;
  io.SetClipboardTextFn = set_clipboard_text;
  install_key_map(io);
  // Runs before the renderer starts, so fonts added here are in the atlas when its texture is
  // built.
  if (setup) setup(imgui_);

  tl::expected<void, std::string> result;
  if (!gl_.make_current(sdl_)) {
    result = tl::unexpected(std::string("the OpenGL context cannot draw into the window: ") +
                            SDL_GetError());
  } else if (!ImGui_ImplOpenGL3_Init("#version 130")) {
    result = tl::unexpected(std::string("the OpenGL drawing back end did not start"));
  } else {
    // Tells the destructor that there is a renderer to shut down.
    renderer_ready_ = true;
  }
  ImGui::SetCurrentContext(previous != nullptr ? previous : imgui_);
  return result;
}

// Order matters. The renderer is shut down while its ImGui context and the native window still
// exist, then the ImGui context goes, and the SDL window is destroyed last because making the GL
// context current needs it. Events still waiting are released, since they will not reach a frame.
Window::~Window() {
  if (imgui_ != nullptr) {
    ContextScope scope(imgui_);
    scope.forget_previous_if(imgui_);
    if (renderer_ready_ && gl_.make_current(sdl_)) ImGui_ImplOpenGL3_Shutdown();
    ImGui::DestroyContext(imgui_);
  }
  for (SDL_Event& e : pending_) input::release_event(e);
  for (SDL_Cursor* cursor : cursors_) {
    if (cursor != nullptr) SDL_FreeCursor(cursor);
  }
  if (sdl_ != nullptr) SDL_DestroyWindow(sdl_);
}

void Window::request_repaint() { schedule_.request_now(repaint::Clock::now()); }

void Window::request_repaint_after(std::chrono::milliseconds delay) {
  schedule_.request_after(delay, repaint::Clock::now());
}

void Window::capture_frame(std::function<void(const capture::Image&)> done) {
  // Waits here until the next end_frame(); several requests in one frame share a single read of
  // the pixels.
  captures_.push_back(std::move(done));
}

void Window::update_spec(const WindowSpec& spec) {
  if (spec.title != spec_.title) SDL_SetWindowTitle(sdl_, spec.title.c_str());
  if (spec.min_width != spec_.min_width || spec.min_height != spec_.min_height) {
    SDL_SetWindowMinimumSize(sdl_, std::max(1, spec.min_width), std::max(1, spec.min_height));
  }
  spec_ = spec;
}

void Window::feed_imgui(std::chrono::duration<double> delta) {
  ImGuiIO& io = ImGui::GetIO();
  int w = 0, h = 0, dw = 0, dh = 0;
  SDL_GetWindowSize(sdl_, &w, &h);
  SDL_GL_GetDrawableSize(sdl_, &dw, &dh);
  // ImGui asserts on an empty display: a minimised window still has 1 × 1.
  width_ = std::max(1, w);
  height_ = std::max(1, h);
  io.DisplaySize = ImVec2(static_cast<float>(width_), static_cast<float>(height_));
  // Pixels per point, which differs from 1 on high-density displays: a window 800 points wide with
  // 1600 pixels gets 2.
  io.DisplayFramebufferScale = w > 0 && h > 0 && dw > 0 && dh > 0
                                   ? ImVec2(static_cast<float>(dw) / static_cast<float>(w),
                                            static_cast<float>(dh) / static_cast<float>(h))
                                   : ImVec2(1, 1);
  // ImGui asserts on a time step that is not positive, so two frames at the same instant still
  // count 0.1 ms.
  io.DeltaTime = static_cast<float>(std::max(delta.count(), 1e-4));

  const input::PointerState& p = input_.pointer();
  // -FLT_MAX is ImGui's way of saying there is no mouse, so nothing stays hovered after the
  // pointer leaves.
  io.MousePos = p.inside() ? ImVec2(*p.x, *p.y) : ImVec2(-FLT_MAX, -FLT_MAX);
  io.MouseDown[0] = p.buttons[0];
  // ImGui numbers the buttons left, right, middle, so entries 1 and 2 trade places.
  io.MouseDown[1] = p.buttons[2];
  io.MouseDown[2] = p.buttons[1];
  io.MouseWheel = p.wheel_y;
  io.MouseWheelH = p.wheel_x;

  // Rebuilt from the held keys in each frame, so a key that was let go needs no event of its own
  // here.
  std::fill(std::begin(io.KeysDown), std::end(io.KeysDown), false);
  for (SDL_Scancode sc : input_.held_scancodes()) {
    if (sc >= 0 && sc < static_cast<int>(IM_ARRAYSIZE(io.KeysDown))) io.KeysDown[sc] = true;
  }
  const input::Modifiers& m = input_.modifiers();
  io.KeyCtrl = m.ctrl;
  io.KeyShift = m.shift;
  io.KeyAlt = m.alt;
  io.KeySuper = m.super;
  if (!input_.text().empty()) io.AddInputCharactersUTF8(input_.text().c_str());
}

void Window::begin_frame(std::chrono::duration<double> delta) {
  // Comes first because the popup test on the next line reads the current context through GImGui.
  ImGui::SetCurrentContext(imgui_);
  popup_open_at_start_ = GImGui->OpenPopupStack.Size > 0;
  // Last frame's list is complete by now. If it registered A and then B, B is topmost; 0 stands
  // for no modal. Clearing the list afterwards lets this frame's modals register anew.
  topmost_modal_ = modals_this_frame_.empty() ? 0 : modals_this_frame_.back();
  modals_this_frame_.clear();

  input_.begin_frame();
  // Events go into input_ before feed_imgui() copies it to ImGui, and each one is released once
  // applied.
  for (SDL_Event& e : input::take_frame_batch(pending_)) {
    input_.apply(e);
    input::release_event(e);
  }
  // What the batch left waits for the next frame, which must come.
  if (!pending_.empty()) request_repaint();
  ++frame_number_;

  feed_imgui(delta);
  free_area_ = {0, static_cast<float>(height_)};
  if (gl_.make_current(sdl_)) ImGui_ImplOpenGL3_NewFrame();
  ImGui::NewFrame();
}

void Window::update_cursor() {
  // The pointer is over one window at a time; that window sets the shape.
  const bool inside = input_.pointer().inside();
  // Another window may have changed the shape while the pointer was there.
  if (inside && !pointer_was_inside_) shown_cursor_ = -2;
  pointer_was_inside_ = inside;
  if (!inside) return;
  const ImGuiMouseCursor wanted =
      ImGui::GetIO().MouseDrawCursor ? ImGuiMouseCursor_None : ImGui::GetMouseCursor();
  if (wanted == shown_cursor_) return;
  shown_cursor_ = wanted;
  if (wanted == ImGuiMouseCursor_None) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  // In the order of ImGui's cursor enum, because the shape's number is the index.
  static constexpr SDL_SystemCursor shapes[ImGuiMouseCursor_COUNT] = {
      SDL_SYSTEM_CURSOR_ARROW,    SDL_SYSTEM_CURSOR_IBEAM,  SDL_SYSTEM_CURSOR_SIZEALL,
      SDL_SYSTEM_CURSOR_SIZENS,   SDL_SYSTEM_CURSOR_SIZEWE, SDL_SYSTEM_CURSOR_SIZENESW,
      SDL_SYSTEM_CURSOR_SIZENWSE, SDL_SYSTEM_CURSOR_HAND,   SDL_SYSTEM_CURSOR_NO,
  };
  const int index = wanted >= 0 && wanted < ImGuiMouseCursor_COUNT ? wanted : 0;
  if (cursors_.empty()) cursors_.assign(ImGuiMouseCursor_COUNT, nullptr);
  // If SDL cannot make the cursor, the entry stays null: the shape on screen is kept, and creation
  // is tried again the next time this shape is wanted.
  if (cursors_[index] == nullptr) cursors_[index] = SDL_CreateSystemCursor(shapes[index]);
  if (cursors_[index] != nullptr) SDL_SetCursor(cursors_[index]);
  SDL_ShowCursor(SDL_ENABLE);
}

void Window::end_frame() {
  ImGui::SetCurrentContext(imgui_);
  update_cursor();
  // Called even when the GL context turns out to be unavailable, so that the ImGui frame is closed
  // before the next one starts. In that case waiting captures are dropped without being called.
  ImGui::Render();
  if (!gl_.make_current(sdl_)) {
    captures_.clear();
    return;
  }
  int dw = 0, dh = 0;
  SDL_GL_GetDrawableSize(sdl_, &dw, &dh);
  dw = std::max(1, dw);
  dh = std::max(1, dh);
  glViewport(0, 0, dw, dh);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  ImGui_ImplOpenGL3_RenderDrawData(ImGui::GetDrawData());
  // Read before the swap, because the back buffer's content is undefined afterwards.
  if (!captures_.empty()) {
    capture::Image image = capture::read_framebuffer(dw, dh);
    // Moved out first, so a callback may call capture_frame() for a later frame without changing
    // the list being walked.
    auto captures = std::move(captures_);
    captures_.clear();
    for (auto& done : captures) done(image);
  }
  SDL_GL_SwapWindow(sdl_);
}

}  // namespace ui::framework::window
