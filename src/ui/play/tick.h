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

#include "libretro/core.h"

namespace ui::play {

// ---- Frame pacing ----

using PaceClock = std::chrono::steady_clock;

// The most core frames one tick runs, however long the tick was late.
inline constexpr unsigned MAX_FRAMES_PER_TICK = 3;

// The frames owed at `now`. The time since `last_tick` goes into the
// accumulator, which pays out up to MAX_FRAMES_PER_TICK whole frame durations;
// when more than two frames are still owed after that (a long stall) only one
// is kept, so the game does not race to catch up. A clock that did not move
// past `last_tick` owes nothing and changes nothing.
unsigned pace_frames(PaceClock::time_point& last_tick, std::chrono::nanoseconds& accumulator,
                     std::chrono::nanoseconds frame_duration, PaceClock::time_point now);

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

// Release-first masking of one port. At a reset the held buttons become the
// mask; afterwards a button leaves the mask once it is released. The buttons
// delivered are those held and not masked, so a button held across a resume
// reaches the core only after it was released and pressed again.
std::uint16_t mask_held(std::uint16_t& mask, bool& reset, std::uint16_t buttons);

// ---- The picture's place ----

struct Size {
  float width = 0;
  float height = 0;
};

struct Rect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  bool operator==(const Rect&) const = default;
};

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
