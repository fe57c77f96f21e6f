/*
 * Exposes the embedded font files as spans, measured between the begin and end symbols of each
 * embed line.
 */
#include "ui/fonts/embedded.h"

#include "io/embed.h"

CARTVALE_EMBED(cartvale_font_ui_sans, CARTVALE_FONT_UI_SANS)
CARTVALE_EMBED(cartvale_font_ui_strong, CARTVALE_FONT_UI_STRONG)
CARTVALE_EMBED(cartvale_font_arcade_display, CARTVALE_FONT_ARCADE_DISPLAY)

namespace ui::fonts::embedded {

namespace {
// The end lies one past the last byte, so 0x1000 to 0x1400 gives 1024 bytes; nothing is copied.
std::span<const std::uint8_t> between(const std::uint8_t* begin, const std::uint8_t* end) {
  return {begin, static_cast<std::size_t>(end - begin)};
}
}  // namespace

std::span<const std::uint8_t> ui_sans() {
  return between(cartvale_font_ui_sans_begin, cartvale_font_ui_sans_end);
}
std::span<const std::uint8_t> ui_strong() {
  return between(cartvale_font_ui_strong_begin, cartvale_font_ui_strong_end);
}
std::span<const std::uint8_t> arcade_display() {
  return between(cartvale_font_arcade_display_begin, cartvale_font_arcade_display_end);
}

}  // namespace ui::fonts::embedded
