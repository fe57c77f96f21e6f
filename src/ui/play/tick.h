#pragma once

// The arithmetic of one game-window tick, kept free of windows and cores so
// it can be checked on its own: how many core frames a tick owes, how the
// keyboard and the four gamepad ports become the core's input, and where the
// picture goes in the window.

#include <SDL_keycode.h>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

#include "core/emulator.h"
#include "core/frame_pacer.h"
#include "libretro/core.h"
#include "ui/rect.h"

namespace ui::play {

// ---- Frame pacing ----

using PaceClock = core::frame_pacer::Clock;

// Pacing lives with the session (core/frame_pacer.h).
using core::frame_pacer::MAX_FRAMES_PER_TICK;
using core::frame_pacer::pace_frames;

// ---- Input ----

// The joypad bits of a keyboard map: every entry whose key is held and whose
// id is below 16.
std::uint16_t keyboard_bits(const std::map<std::string, uint32_t>& keyboard_map,
                            const std::function<bool(SDL_Keycode)>& held);

// The left stick the keyboard's direction bits stand for; left wins over
// right and up over down.
struct Stick {
  std::int16_t x = 0;
  std::int16_t y = 0;
};
Stick keyboard_stick(std::uint16_t bits);

// Port 0 plays with both the keyboard and pad 0: their buttons together, and
// per left-stick axis the pad's value only when it is strictly larger in
// magnitude than the keyboard's; the right stick is the pad's.
libretro::core::PortInput merge_keyboard(std::uint16_t keyboard_buttons, Stick keyboard,
                                         const libretro::core::PortInput& pad);

// Release-first masking lives with the session (core/emulator.h).
using core::emulator::mask_held;

// ---- The picture's place ----

struct Size {
  float width = 0;
  float height = 0;
};

using Rect = ui::Rect;

// The picture's size in an area: scaled by the smaller of the two ratios so
// it fills the area in one dimension and keeps its aspect (no integer
// scaling, no cropping); its display size when a side of either is not above
// zero.
Size fit_picture(Size display, Size area);

// The picture's rectangle centred in an area.
Rect centre_in(Size picture, const Rect& area);

// Each edge moved to the nearest physical pixel.
Rect snap_to_pixels(const Rect& rect, float pixels_per_point);

}  // namespace ui::play
