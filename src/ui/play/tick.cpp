/*
 * Stateless helpers in two groups. One turns held keys into joypad bits and a stick, then merges
 * them with a pad into one port's input. The other places the picture: scale it to the area,
 * centre it, then round its edges to pixels.
 */
#include "ui/play/tick.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "input/key_names.h"
#include "input/mapping.h"

namespace ui::play {

std::uint16_t keyboard_bits(const std::map<std::string, uint32_t>& keyboard_map,
                            const std::function<bool(SDL_Keycode)>& held) {
  std::uint16_t bits = 0;
  for (const auto& [name, id] : keyboard_map) {
    const auto key = input::mapping::key_for_name(name);
    // Unknown key names are skipped, and so are ids that would not fit in 16 bits.
    if (!key || id >= 16) continue;
    if (held(*key)) bits |= static_cast<std::uint16_t>(1u << id);
  }
  return bits;
}

Stick keyboard_stick(std::uint16_t bits) {
  constexpr std::int16_t FULL = 32767;
  auto bit = [&](unsigned id) { return (bits >> id) & 1u; };
  Stick s;
  // Bits 4 to 7 are up, down, left and right. Left wins over right and up over down when both are
  // held, so bits 6 and 7 together give x = -32767.
  s.x = bit(6) ? -FULL : bit(7) ? FULL : 0;
  s.y = bit(4) ? -FULL : bit(5) ? FULL : 0;
  return s;
}

libretro::core::PortInput merge_keyboard(std::uint16_t keyboard_buttons, Stick keyboard,
                                         const libretro::core::PortInput& pad) {
  auto pick = [](std::int16_t pad_value, std::int16_t key_value) {
    // The larger deflection wins and a tie goes to the keyboard. Widening to int matters because
    // -32768 has no positive counterpart in 16 bits.
    return std::abs(int{pad_value}) > std::abs(int{key_value}) ? pad_value : key_value;
  };
  libretro::core::PortInput out;
  out.buttons = static_cast<std::uint16_t>(keyboard_buttons | pad.buttons);
  out.left_x = pick(pad.left_x, keyboard.x);
  out.left_y = pick(pad.left_y, keyboard.y);
  out.right_x = pad.right_x;
  out.right_y = pad.right_y;
  return out;
}

Size fit_picture(Size display, Size area) {
  if (!(display.width > 0 && display.height > 0 && area.width > 0 && area.height > 0)) {
    return display;
  }
  const float by_width = area.width / display.width;
  const float by_height = area.height / display.height;
  // The smaller scale keeps the whole picture visible: 256 by 224 in 800 by 600 gives 3.125 and
  // about 2.68, so the height fills the area.
  const float scale = std::isnan(by_height) ? by_width : std::min(by_width, by_height);
  return {display.width * scale, display.height * scale};
}

Rect centre_in(Size picture, const Rect& area) {
  const float x = area.min_x + (area.width() - picture.width) / 2;
  const float y = area.min_y + (area.height() - picture.height) / 2;
  return {x, y, x + picture.width, y + picture.height};
}

Rect snap_to_pixels(const Rect& rect, float pixels_per_point) {
  if (!(pixels_per_point > 0)) return rect;
  // At 1.5 pixels per point, 10.4 is 15.6 pixels, rounds to 16 and comes back as about 10.67.
  auto snap = [&](float v) { return std::round(v * pixels_per_point) / pixels_per_point; };
  return {snap(rect.min_x), snap(rect.min_y), snap(rect.max_x), snap(rect.max_y)};
}

}  // namespace ui::play
