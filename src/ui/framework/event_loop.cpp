/*
 * Drives the application's windows: it sleeps until an SDL event arrives or a scheduled frame is
 * due, sorts events into the queues of their windows, and then draws one frame. Secondary windows
 * are immediate: one lives only as long as the application shows it again in every frame. Frame is
 * a thin front for Loop, and Waker lets other code end the sleep by pushing an event. All windows
 * are set up with the one GL context, so code that switches the current window or ImGui context
 * has to restore the main window's afterwards.
 */
#include "ui/framework/event_loop.h"

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>

#include "logging/logging.h"
#include "ui/framework/gl.h"
#include "ui/framework/repaint.h"
#include "ui/framework/system_font.h"

namespace ui::framework::event_loop {

namespace {

CARTVALE_LOG_TARGET("cartvale::ui::framework::event_loop")

using Clock = repaint::Clock;

// The type is registered on the first call and reused after that. SDL answers with -1 cast to
// unsigned when no event numbers are left, which start checks for.
uint32_t wake_event_type() {
  static const uint32_t type = SDL_RegisterEvents(1);
  return type;
}

}  // namespace

// Shared by the loop and its Wakers, so a Waker that outlives the loop still has valid state to
// look at.
struct Waker::State {
  std::mutex mutex;
  // Read and cleared under the mutex, so no event is pushed once shutdown has begun to take SDL
  // down.
  bool alive = true;
  uint32_t event_type = 0;
  // Many wake-ups before the loop looks are one.
  std::atomic<bool> pending{false};
};

// Three calls before the loop looks push a single event: the first sets the flag and the other two
// return early. A Waker without state does nothing.
void Waker::wake() const {
  if (!state_) return;
  if (state_->pending.exchange(true)) return;
  std::lock_guard lock(state_->mutex);
  if (!state_->alive) return;
  SDL_Event e{};
  e.type = state_->event_type;
  // If the flag stayed set after a failed push, every later wake-up would be swallowed.
  if (SDL_PushEvent(&e) < 0) state_->pending = false;
}

class Loop {
 public:
  // Turns the frame limit into a minimum interval: 50 frames per second give 20 ms, while zero or
  // less gives a zero interval.
  explicit Loop(const Options& options)
      : options_(options),
        schedule_(options.max_frames_per_second > 0
                      ? std::chrono::duration_cast<Clock::duration>(
                            std::chrono::duration<double>(1.0 / options.max_frames_per_second))
                      : Clock::duration::zero()) {
    // The lambda copies what it needs from the options. The font goes into the atlas of the
    // current ImGui context, so the context passed in must be the current one when this runs.
    setup_ = [user = options.setup_context,
              size = std::max(1.0f, options.default_font_size)](ImGuiContext* ctx) {
      if (user) user(ctx);
      system_font::add_default_font(*ImGui::GetIO().Fonts, size);
    };
  }

  // Covers the early returns of run. After a normal run this is the second call, and shutdown
  // finds nothing left to release.
  ~Loop() { shutdown(); }

  tl::expected<void, FrameworkError> start();
  tl::expected<void, FrameworkError> run(const AppFactory& factory);

  // For Frame.
  window::Window& main() { return *main_; }
  std::shared_ptr<gl::GlContext> gl() const { return gl_; }
  Waker waker() const { return Waker(wake_); }
  repaint::Schedule& schedule() { return schedule_; }
  bool show_window(std::string_view key, const window::WindowSpec& spec,
                   const std::function<void(window::Window&)>& draw);
  bool window_open(std::string_view key) const {
    return secondary_.find(std::string(key)) != secondary_.end();
  }
  void quit() { quit_requested_ = true; }
  Clock::time_point now() const { return frame_start_; }
  uint64_t frame_number() const { return frame_number_; }

 private:
  void route(SDL_Event& e);
  void run_frame(App& app, Clock::time_point now);
  void close_unshown_windows();
  void shutdown();

  Options options_;
  window::ContextSetup setup_;
  repaint::Schedule schedule_;
  bool sdl_started_ = false;
  std::shared_ptr<gl::GlContext> gl_;
  std::shared_ptr<Waker::State> wake_;
  std::unique_ptr<window::Window> main_;
  std::map<std::string, std::unique_ptr<window::Window>, std::less<>> secondary_;
  // Keys drawn in their own window since the last clean-up; an open window whose key is absent
  // gets closed.
  std::set<std::string, std::less<>> shown_this_frame_;
  // Keys are never removed, so a window that failed to open once stays embedded for the rest of
  // the run instead of being tried again every frame.
  std::set<std::string, std::less<>> failed_to_open_;
  bool drawing_secondary_ = false;
  bool quit_requested_ = false;
  Clock::time_point frame_start_{};
  std::optional<Clock::time_point> last_frame_start_;
  std::chrono::duration<double> delta_{1.0 / 60};
  uint64_t frame_number_ = 0;
};

// Brings things up in dependency order: SDL, GL attributes, window, context, then the ImGui side
// of the window. On failure it just returns the error, and the destructor releases what the
// members already hold.
tl::expected<void, FrameworkError> Loop::start() {
  // Clicking into a window that is not focused should also press what is
  // under the pointer, as users expect of a desktop app.
  SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
  SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
  // SDL turns SIGINT and SIGTERM into SDL_QUIT, which we treat as a close
  // request of the main window.
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    return tl::unexpected(
        FrameworkError{std::string("Could not connect to the display: ") + SDL_GetError()});
  }
  sdl_started_ = true;

  // A compatibility profile: cores that render with OpenGL share this context
  // and many of them use the fixed-function API.
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // SDL applies these attributes when it creates the window and context, so they have to be set
  // before both.
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_COMPATIBILITY);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);

  auto sdl = window::Window::create_sdl_window(options_.main_window);
  if (!sdl) {
    return tl::unexpected(FrameworkError{"Could not open the main window: " + sdl.error()});
  }
  SDL_GLContext context = SDL_GL_CreateContext(*sdl);
  if (context == nullptr) {
    // Older drivers only give the legacy context: hardware cores that need
    // more will say so when they start.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
    context = SDL_GL_CreateContext(*sdl);
  }
  if (context == nullptr) {
    // The message is copied first, because a later SDL call may overwrite it.
    std::string reason = SDL_GetError();
    SDL_DestroyWindow(*sdl);
    return tl::unexpected(FrameworkError{"Could not create an OpenGL context: " + reason});
  }
  gl_ = std::make_shared<gl::GlContext>(context, *sdl);
  gl_->make_current(*sdl);
  // We pace frames ourselves (see the file comment of the header).
  SDL_GL_SetSwapInterval(0);

  auto main = window::Window::adopt(*sdl, options_.main_window, *gl_, schedule_, setup_);
  if (!main) {
    return tl::unexpected(FrameworkError{"Could not prepare the main window: " + main.error()});
  }
  main_ = std::move(*main);
  main_->set_gl_owner(gl_);

  wake_ = std::make_shared<Waker::State>();
  wake_->event_type = wake_event_type();
  // Without an event type of its own the loop cannot be woken by Wakers, so they are turned off.
  if (wake_->event_type == static_cast<uint32_t>(-1)) wake_->alive = false;
  log()->info("OpenGL {} on {}", reinterpret_cast<const char*>(glGetString(GL_VERSION)),
              reinterpret_cast<const char*>(glGetString(GL_RENDERER)));
  return {};
}

// Runs in reverse order of start: Wakers are silenced, windows go while their GL context exists,
// then the context, then SDL. The checks on each member make it work after a partial start and
// when called twice.
void Loop::shutdown() {
  if (wake_) {
    std::lock_guard lock(wake_->mutex);
    wake_->alive = false;
  }
  secondary_.clear();
  main_.reset();
  if (gl_ && gl_->alive()) {
    SDL_GLContext context = gl_->handle();
    gl_->mark_destroyed();
    SDL_GL_DeleteContext(context);
  }
  if (sdl_started_) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) input::release_event(e);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
    sdl_started_ = false;
  }
}

// Queues an event for its window and asks for a frame; the window sees its queue only when that
// frame is drawn.
void Loop::route(SDL_Event& e) {
  if (wake_ && e.type == wake_->event_type) {
    // Cleared before the frame is drawn, so a wake-up that comes during the frame pushes a new
    // event and is not lost.
    wake_->pending = false;
    schedule_.request_now(Clock::now());
    return;
  }
  // A quit event names no window, so it is rewritten as a close event for the main one and takes
  // the same path as its close button.
  if (e.type == SDL_QUIT) {
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = main_->id();
    close.window.timestamp = e.quit.timestamp;
    main_->pending_events().push_back(close);
    schedule_.request_now(Clock::now());
    return;
  }
  uint32_t id = input::window_id_of(e);
  window::Window* target = nullptr;
  if (id != 0 && id == main_->id()) {
    target = main_.get();
  } else if (id != 0) {
    for (auto& [key, w] : secondary_) {
      if (w->id() == id) target = w.get();
    }
  }
  if (target == nullptr) {
    // Gamepads belong to no window, but the library is driven by them: their
    // events start a frame, in which their state is read.
    if (e.type >= SDL_JOYAXISMOTION && e.type < SDL_FINGERDOWN) schedule_.request_now(Clock::now());
    input::release_event(e);
    return;
  }
  target->pending_events().push_back(e);
  schedule_.request_now(Clock::now());
}

// Returns true when the content was drawn in a native window, false when it was embedded in the
// main window or refused. The draw callback runs before this returns.
bool Loop::show_window(std::string_view key, const window::WindowSpec& spec,
                       const std::function<void(window::Window&)>& draw) {
  // Only one restore point exists for the current context, so nesting is refused.
  if (drawing_secondary_) {
    log()->error("a window cannot be shown from inside another window's drawing");
    return false;
  }
  auto it = secondary_.find(key);
  // With native windows switched off, the key is treated like one that failed to open, which leads
  // to the embedded path below.
  if (it == secondary_.end() && !options_.native_secondary_windows) {
    failed_to_open_.emplace(key);
  }
  if (it == secondary_.end() && !failed_to_open_.contains(key)) {
    auto opened = window::Window::open(spec, *gl_, schedule_, setup_);
    if (opened) {
      (*opened)->set_gl_owner(gl_);
      it = secondary_.emplace(std::string(key), std::move(*opened)).first;
    } else {
      log()->error("could not open the window \"{}\": {}; drawing it inside the main window",
                   spec.title, opened.error());
      failed_to_open_.emplace(key);
      // The attempt may have left another window current, and the embedded drawing continues in
      // the main one.
      gl_->make_current(main_->sdl());
    }
  }
  if (it == secondary_.end()) {
    // Embedded in the main window, whose ImGui frame is the current one.
    ImGui::SetNextWindowSize(ImVec2(static_cast<float>(std::max(1, spec.width)),
                                    static_cast<float>(std::max(1, spec.height))),
                             ImGuiCond_FirstUseEver);
    // ImGui hides what follows "##" but counts it in the window's identity: title "Log" with key
    // "log" shows "Log" and cannot collide with another window titled "Log".
    std::string title = spec.title + "##embedded_" + std::string(key);
    if (ImGui::Begin(title.c_str())) draw(*main_);
    // ImGui requires End after every Begin, even when Begin returned false for a collapsed window.
    ImGui::End();
    return false;
  }

  window::Window& w = *it->second;
  w.update_spec(spec);
  ImGuiContext* main_context = ImGui::GetCurrentContext();
  w.begin_frame(delta_);
  drawing_secondary_ = true;
  // The destructor puts the main window back on every way out, also when the callback throws. On
  // the normal path it runs after end_frame, which still needs the secondary window.
  struct Restore {
    Loop& loop;
    ImGuiContext* context;
    ~Restore() {
      loop.drawing_secondary_ = false;
      ImGui::SetCurrentContext(context);
      loop.gl_->make_current(loop.main_->sdl());
    }
  } restore{*this, main_context};
  draw(w);
  w.end_frame();
  shown_this_frame_.emplace(key);
  return true;
}

// Called once per frame after the application's update, when the set of shown keys is complete; it
// empties the set for the next frame.
void Loop::close_unshown_windows() {
  bool closed = false;
  for (auto it = secondary_.begin(); it != secondary_.end();) {
    if (shown_this_frame_.contains(it->first)) {
      ++it;
      continue;
    }
    // Destroying a window may change the current ImGui context, so the one in use is put back
    // after the erase.
    ImGuiContext* current = ImGui::GetCurrentContext();
    it = secondary_.erase(it);
    ImGui::SetCurrentContext(current);
    closed = true;
  }
  if (closed) gl_->make_current(main_->sdl());
  shown_this_frame_.clear();
}

// The main window's ImGui frame stays open around the update, which is what lets embedded windows
// draw into it.
void Loop::run_frame(App& app, Clock::time_point now) {
  schedule_.frame_started(now);
  frame_start_ = now;
  // The first frame has no predecessor and assumes 1/60 s; later ones use the real gap, so starts
  // at 100 ms and 120 ms give 0.02 s.
  delta_ = last_frame_start_ ? std::chrono::duration<double>(now - *last_frame_start_)
                             : std::chrono::duration<double>(1.0 / 60);
  last_frame_start_ = now;
  ++frame_number_;

  main_->begin_frame(delta_);
  Frame frame(*this);
  app.update(frame);
  ImGui::SetCurrentContext(main_->imgui());
  close_unshown_windows();
  main_->end_frame();

  // Checked after the frame, so the application has had one update with the close request already
  // delivered.
  if (main_->input().close_requested()) quit_requested_ = true;
}

tl::expected<void, FrameworkError> Loop::run(const AppFactory& factory) {
  if (auto ok = start(); !ok) return ok;
  Creation creation{gl_, *main_, waker()};
  auto made = factory(creation);
  if (!made) return tl::unexpected(made.error());
  std::unique_ptr<App> app = std::move(*made);
  if (!app) return tl::unexpected(FrameworkError{"The application could not be created."});

  // Nothing else is sure to ask for the first frame, and without one the loop could sleep at once.
  schedule_.request_now(Clock::now());
  SDL_Event e;
  while (!quit_requested_) {
    while (SDL_PollEvent(&e)) route(e);
    Clock::time_point now = Clock::now();
    if (schedule_.due(now)) {
      run_frame(*app, now);
      // Going round again drains the event queue before the next frame or sleep.
      continue;
    }
    std::optional<Clock::time_point> next = schedule_.next_frame();
    int got = 0;
    if (next) {
      // Rounded up so the sleep does not end just short of the due time: 2.3 ms waits 3. The clamp
      // turns a time already past into 1 ms and caps long waits at a minute, after which the loop
      // simply looks again.
      auto wait = std::chrono::ceil<std::chrono::milliseconds>(*next - now).count();
      got = SDL_WaitEventTimeout(&e, static_cast<int>(std::clamp<long long>(wait, 1, 60'000)));
    } else {
      got = SDL_WaitEvent(&e);
      // An error of the queue would otherwise turn this into a busy loop.
      if (got == 0) SDL_Delay(10);
    }
    // The wait has removed this event from the queue, so it must be routed here or it would be
    // lost.
    if (got != 0) route(e);
  }

  // The exit hook may use ImGui and GL, so the main window's contexts are made current first.
  ImGui::SetCurrentContext(main_->imgui());
  gl_->make_current(main_->sdl());
  app->on_exit();
  // The application goes first: its textures and a running game's GL objects
  // are released while the context still exists.
  app.reset();
  shutdown();
  return {};
}

window::Window& Frame::main() { return loop_.main(); }
std::shared_ptr<gl::GlContext> Frame::gl() const { return loop_.gl(); }
Waker Frame::waker() const { return loop_.waker(); }
void Frame::request_repaint() { loop_.schedule().request_now(Clock::now()); }
void Frame::request_repaint_after(std::chrono::milliseconds delay) {
  loop_.schedule().request_after(delay, Clock::now());
}
bool Frame::show_window(std::string_view key, const window::WindowSpec& spec,
                        const std::function<void(window::Window&)>& draw) {
  return loop_.show_window(key, spec, draw);
}
bool Frame::window_open(std::string_view key) const { return loop_.window_open(key); }
void Frame::quit() { loop_.quit(); }
std::chrono::steady_clock::time_point Frame::now() const { return loop_.now(); }
uint64_t Frame::frame_number() const { return loop_.frame_number(); }

// The loop lives on this stack frame, so its destructor cleans up however the run ends.
tl::expected<void, FrameworkError> run(const Options& options, const AppFactory& factory) {
  Loop loop(options);
  return loop.run(factory);
}

}  // namespace ui::framework::event_loop
