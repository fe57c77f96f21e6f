#pragma once

// What one native window received during one frame, in the form the
// application reads it: key presses (with their repeat flag and modifiers, each
// consumable once), the keys held at the frame's start, the pointer, typed
// text, dropped files and the close request.
//
// The framework fills a FrameInput from the SDL events routed to its window.
// A frame takes events in arrival order until one would make an earlier change
// of the same frame invisible (a key or button pressed and released again, a
// pointer move after a button change); the rest waits for the next frame, so a
// click shorter than a frame is still a click on the widget it landed on.

#include <SDL.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ui::framework::input {

struct Modifiers {
  bool ctrl = false;
  bool shift = false;
  bool alt = false;
  bool super = false;

  static Modifiers from_sdl(uint16_t mod);
  bool none() const { return !ctrl && !shift && !alt && !super; }
  // Whether a press with these modifiers counts as a shortcut that asks for
  // `wanted`: Ctrl must match exactly; Shift and Alt must be held when wanted
  // and are ignored otherwise (so Ctrl+Shift+O is tested before Ctrl+O).
  bool matches_logically(const Modifiers& wanted) const;
  bool operator==(const Modifiers&) const = default;
};

struct KeyPress {
  SDL_Keycode key = SDLK_UNKNOWN;
  SDL_Scancode scancode = SDL_SCANCODE_UNKNOWN;
  Modifiers modifiers;
  bool repeat = false;
  bool consumed = false;
};

struct PointerState {
  // In window coordinates (points); empty while the pointer is outside.
  std::optional<float> x, y;
  // Left, middle and right button held after this frame's events.
  bool buttons[3] = {false, false, false};
  // Wheel movement of this frame (positive: up / right).
  float wheel_x = 0, wheel_y = 0;

  bool inside() const { return x.has_value(); }
};

class FrameInput {
 public:
  // This frame's key presses in arrival order, auto-repeats included.
  const std::vector<KeyPress>& key_presses() const { return presses_; }
  // The number of unconsumed presses of `key` this frame.
  int count_presses(SDL_Keycode key) const;
  bool key_pressed(SDL_Keycode key) const { return count_presses(key) > 0; }
  // Takes the first unconsumed press of `key` whose modifiers match `wanted`
  // logically; true when there was one. Later readers no longer see it.
  bool consume_key(const Modifiers& wanted, SDL_Keycode key);

  // Keys held down after this frame's events, by key code.
  const std::vector<SDL_Keycode>& held_keys() const { return held_; }
  bool key_held(SDL_Keycode key) const;
  // The same keys by position, for the GUI toolkit's key map.
  const std::vector<SDL_Scancode>& held_scancodes() const { return held_scancodes_; }
  // The modifiers as the last key event reported them.
  const Modifiers& modifiers() const { return modifiers_; }

  const PointerState& pointer() const { return pointer_; }
  // Text typed this frame (UTF-8).
  const std::string& text() const { return text_; }
  const std::vector<std::filesystem::path>& dropped_files() const { return dropped_; }

  // The user (window manager, or SIGTERM for the main window) asked this
  // window to close during this frame.
  bool close_requested() const { return close_requested_; }
  bool focused() const { return focused_; }

  // Starts a new frame: drops the per-frame parts, keeps held keys, pointer
  // position and buttons.
  void begin_frame();
  // Applies one event routed to this window.
  void apply(const SDL_Event& event);
  void request_close() { close_requested_ = true; }
  void clear_close_request() { close_requested_ = false; }

 private:
  void release_all();

  std::vector<KeyPress> presses_;
  std::vector<SDL_Keycode> held_;
  std::vector<SDL_Scancode> held_scancodes_;
  Modifiers modifiers_;
  PointerState pointer_;
  std::string text_;
  std::vector<std::filesystem::path> dropped_;
  bool close_requested_ = false;
  bool focused_ = true;
};

// Removes from the front of `queue` the events one frame takes (see the file
// comment) and returns them in order. An empty queue gives an empty batch.
std::vector<SDL_Event> take_frame_batch(std::deque<SDL_Event>& queue);

// Frees what SDL allocated for a drop event (its file name); other events
// own nothing.
void release_event(SDL_Event& event);

// The window an event belongs to (its SDL window id), or 0 for events of no
// window (quit, device and user events without a window).
uint32_t window_id_of(const SDL_Event& event);

}  // namespace ui::framework::input
