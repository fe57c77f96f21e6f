/*
 * Turns raw SDL events into the per-frame state the application reads. Events leave the queue in
 * batches through take_frame_batch, window_id_of tells which window each belongs to, and
 * FrameInput::apply folds them one by one into that window's state. begin_frame has to come before
 * a frame's events are applied, because apply only adds to the presses, text, drops and wheel
 * sums. Held keys and buttons carry over between frames until a release or a loss of focus ends
 * them.
 */
#include "ui/framework/input.h"

#include <algorithm>

namespace ui::framework::input {

Modifiers Modifiers::from_sdl(uint16_t mod) {
  Modifiers m;
  m.ctrl = (mod & KMOD_CTRL) != 0;
  m.shift = (mod & KMOD_SHIFT) != 0;
  m.alt = (mod & KMOD_ALT) != 0;
  m.super = (mod & KMOD_GUI) != 0;
  return m;
}

// Ctrl is compared both ways, while the other three only matter when wanted. Ctrl+Shift+O
// therefore satisfies a wanted Ctrl+O, but Ctrl+O does not satisfy a wanted plain O.
bool Modifiers::matches_logically(const Modifiers& wanted) const {
  if (wanted.alt && !alt) return false;
  if (wanted.shift && !shift) return false;
  if (wanted.super && !super) return false;
  return ctrl == wanted.ctrl;
}

int FrameInput::count_presses(SDL_Keycode key) const {
  return static_cast<int>(std::count_if(presses_.begin(), presses_.end(), [&](const KeyPress& p) {
    return !p.consumed && p.key == key;
  }));
}

// One call takes one press: a key that arrived twice in the frame needs two calls. A press whose
// modifiers do not match stays available to later callers.
bool FrameInput::consume_key(const Modifiers& wanted, SDL_Keycode key) {
  for (KeyPress& p : presses_) {
    if (!p.consumed && p.key == key && p.modifiers.matches_logically(wanted)) {
      p.consumed = true;
      return true;
    }
  }
  return false;
}

bool FrameInput::key_held(SDL_Keycode key) const {
  return std::find(held_.begin(), held_.end(), key) != held_.end();
}

void FrameInput::begin_frame() {
  presses_.clear();
  text_.clear();
  dropped_.clear();
  pointer_.wheel_x = pointer_.wheel_y = 0;
  close_requested_ = false;
}

void FrameInput::release_all() {
  held_.clear();
  held_scancodes_.clear();
  modifiers_ = {};
  for (bool& b : pointer_.buttons) b = false;
}

// The result indexes PointerState::buttons, so the order here must stay that of the array. With -1
// for other buttons, apply still updates the pointer position but stores no button.
static int button_index(uint8_t sdl_button) {
  switch (sdl_button) {
    case SDL_BUTTON_LEFT:
      return 0;
    case SDL_BUTTON_MIDDLE:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 2;
    default:
      return -1;
  }
}

void FrameInput::apply(const SDL_Event& event) {
  switch (event.type) {
    case SDL_KEYDOWN: {
      const SDL_Keysym& k = event.key.keysym;
      modifiers_ = Modifiers::from_sdl(k.mod);
      presses_.push_back({k.sym, k.scancode, modifiers_, event.key.repeat != 0, false});
      // Auto-repeat sends further key-downs without a release between them; the check keeps one
      // entry per held key.
      if (!key_held(k.sym)) held_.push_back(k.sym);
      if (std::find(held_scancodes_.begin(), held_scancodes_.end(), k.scancode) ==
          held_scancodes_.end()) {
        held_scancodes_.push_back(k.scancode);
      }
      break;
    }
    case SDL_KEYUP: {
      modifiers_ = Modifiers::from_sdl(event.key.keysym.mod);
      std::erase(held_, event.key.keysym.sym);
      std::erase(held_scancodes_, event.key.keysym.scancode);
      break;
    }
    case SDL_TEXTINPUT:
      text_ += event.text.text;
      break;
    case SDL_MOUSEMOTION:
      pointer_.x = static_cast<float>(event.motion.x);
      pointer_.y = static_cast<float>(event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      pointer_.x = static_cast<float>(event.button.x);
      pointer_.y = static_cast<float>(event.button.y);
      int i = button_index(event.button.button);
      if (i >= 0) pointer_.buttons[i] = event.type == SDL_MOUSEBUTTONDOWN;
      break;
    }
    case SDL_MOUSEWHEEL: {
      // SDL reports a flipped wheel with its signs reversed, and this undoes it: a flipped y of -1
      // adds +1 to wheel_y.
      float sign = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
      pointer_.wheel_x += sign * static_cast<float>(event.wheel.x);
      pointer_.wheel_y += sign * static_cast<float>(event.wheel.y);
      break;
    }
    case SDL_DROPFILE:
      // The path is copied, so release_event may free SDL's string once the event has been
      // applied.
      if (event.drop.file != nullptr) dropped_.emplace_back(event.drop.file);
      break;
    case SDL_WINDOWEVENT:
      switch (event.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
          close_requested_ = true;
          break;
        case SDL_WINDOWEVENT_LEAVE:
          pointer_.x.reset();
          pointer_.y.reset();
          break;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
          focused_ = true;
          break;
        case SDL_WINDOWEVENT_FOCUS_LOST:
          // Key releases that happen elsewhere never reach us: forget what is
          // held so no key stays stuck down.
          focused_ = false;
          release_all();
          break;
        default:
          break;
      }
      break;
    default:
      break;
  }
}

namespace {

// What an event changes that another change of the same thing in one frame
// would hide.
struct FrameChanges {
  std::vector<SDL_Scancode> keys;
  bool buttons[8] = {};
  bool any_button = false;
};

// Besides answering, this records the change when it fits, so it must be asked once per event and
// in arrival order. Keys are tracked by scancode, whichever direction they went: the release of a
// key pressed in the same frame is already a second change.
bool fits_in_frame(const SDL_Event& e, FrameChanges& changes) {
  switch (e.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      // Auto-repeats change nothing that could be missed.
      if (e.type == SDL_KEYDOWN && e.key.repeat != 0) return true;
      SDL_Scancode sc = e.key.keysym.scancode;
      if (std::find(changes.keys.begin(), changes.keys.end(), sc) != changes.keys.end()) {
        return false;
      }
      changes.keys.push_back(sc);
      return true;
    }
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP: {
      // The mask keeps the index inside the eight slots. Higher button numbers share a slot with
      // lower ones (9 falls on 1), which can only end a batch sooner.
      uint8_t b = e.button.button & 7;
      if (changes.buttons[b]) return false;
      changes.buttons[b] = true;
      changes.any_button = true;
      return true;
    }
    case SDL_MOUSEMOTION:
      // A move after a press or release would shift where the click is seen.
      return !changes.any_button;
    default:
      return true;
  }
}

}  // namespace

// Press, release and move of one button take three frames: the release repeats the button's
// change, and the move may not follow the release in the same batch. Changes are tracked across
// all windows together, since the window id is not looked at.
std::vector<SDL_Event> take_frame_batch(std::deque<SDL_Event>& queue) {
  std::vector<SDL_Event> batch;
  FrameChanges changes;
  while (!queue.empty()) {
    // The first event is taken whatever the answer, so a queue that is not empty shrinks with each
    // call.
    if (!fits_in_frame(queue.front(), changes) && !batch.empty()) break;
    batch.push_back(queue.front());
    queue.pop_front();
  }
  return batch;
}

// Copies of an SDL_Event share the file pointer, so only one of them may be released. Clearing it
// makes a second call on the same event harmless.
void release_event(SDL_Event& e) {
  if ((e.type == SDL_DROPFILE || e.type == SDL_DROPTEXT) && e.drop.file != nullptr) {
    SDL_free(e.drop.file);
    e.drop.file = nullptr;
  }
}

uint32_t window_id_of(const SDL_Event& e) {
  switch (e.type) {
    case SDL_WINDOWEVENT:
      return e.window.windowID;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
      return e.key.windowID;
    case SDL_TEXTEDITING:
      return e.edit.windowID;
    case SDL_TEXTINPUT:
      return e.text.windowID;
    case SDL_MOUSEMOTION:
      return e.motion.windowID;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      return e.button.windowID;
    case SDL_MOUSEWHEEL:
      return e.wheel.windowID;
    case SDL_DROPFILE:
    case SDL_DROPTEXT:
    case SDL_DROPBEGIN:
    case SDL_DROPCOMPLETE:
      return e.drop.windowID;
    default:
      // User events have types registered at run time, so they are recognised by range and not by
      // a case label.
      if (e.type >= SDL_USEREVENT && e.type <= SDL_LASTEVENT) return e.user.windowID;
      return 0;
  }
}

}  // namespace ui::framework::input
