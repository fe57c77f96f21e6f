/*
 * Translates between SDL key codes and the key names used in control maps, in both directions.
 * Letters and digits are found by their offset within a run of consecutive codes, and other keys
 * by a linear search of one table. Both functions read the same arrays, so a name given out by
 * key_name is always accepted by key_for_name, and no state is kept between calls.
 */
#include "input/key_names.h"

#include <iterator>

namespace input::mapping {
namespace {

struct KeyNameRow {
  SDL_Keycode key;
  std::string_view name;
};

// Keys other than the letters and digits. Where two keys share a name
// ("Enter"), the first row is the key the name turns back into.
constexpr KeyNameRow KEY_NAMES[] = {
    {SDLK_DOWN, "ArrowDown"},
    {SDLK_LEFT, "ArrowLeft"},
    {SDLK_RIGHT, "ArrowRight"},
    {SDLK_UP, "ArrowUp"},
    {SDLK_ESCAPE, "Escape"},
    {SDLK_TAB, "Tab"},
    {SDLK_BACKSPACE, "Backspace"},
    {SDLK_RETURN, "Enter"},
    {SDLK_KP_ENTER, "Enter"},
    {SDLK_SPACE, "Space"},
    {SDLK_COMMA, "Comma"},
    {SDLK_BACKSLASH, "Backslash"},
    {SDLK_SLASH, "Slash"},
    {SDLK_LEFTBRACKET, "OpenBracket"},
    {SDLK_RIGHTBRACKET, "CloseBracket"},
    {SDLK_MINUS, "Minus"},
    {SDLK_PERIOD, "Period"},
    {SDLK_EQUALS, "Equals"},
    {SDLK_SEMICOLON, "Semicolon"},
    {SDLK_QUOTE, "Quote"},
};

constexpr std::string_view LETTERS[] = {"A", "B", "C", "D", "E", "F", "G", "H", "I",
                                        "J", "K", "L", "M", "N", "O", "P", "Q", "R",
                                        "S", "T", "U", "V", "W", "X", "Y", "Z"};
constexpr std::string_view DIGITS[] = {"Num0", "Num1", "Num2", "Num3", "Num4",
                                       "Num5", "Num6", "Num7", "Num8", "Num9"};

}  // namespace

std::optional<std::string_view> key_name(SDL_Keycode key) {
  // SDL gives these keys their consecutive ASCII codes, so the offset is the index: SDLK_c -
  // SDLK_a is 2, which picks "C".
  if (key >= SDLK_a && key <= SDLK_z) return LETTERS[key - SDLK_a];
  if (key >= SDLK_0 && key <= SDLK_9) return DIGITS[key - SDLK_0];
  for (const KeyNameRow& row : KEY_NAMES) {
    if (row.key == key) return row.name;
  }
  return std::nullopt;
}

std::optional<SDL_Keycode> key_for_name(std::string_view name) {
  // Names are compared exactly, case included: "C" is found at index 2 and gives SDLK_c, while "c"
  // falls through to none.
  for (std::size_t i = 0; i < std::size(LETTERS); ++i) {
    if (LETTERS[i] == name) return static_cast<SDL_Keycode>(SDLK_a + i);
  }
  for (std::size_t i = 0; i < std::size(DIGITS); ++i) {
    if (DIGITS[i] == name) return static_cast<SDL_Keycode>(SDLK_0 + i);
  }
  for (const KeyNameRow& row : KEY_NAMES) {
    if (row.name == name) return row.key;
  }
  return std::nullopt;
}

}  // namespace input::mapping
