// The built-in control map, each system's button set and the labels of its
// controller family.

#include "input/mapping.h"

#include "libretro/api.h"

namespace input::mapping {
namespace {

using rom_manager::System;

// Short names for the libretro joypad ids the tables use.
constexpr uint32_t ID_B = RETRO_DEVICE_ID_JOYPAD_B;
constexpr uint32_t ID_Y = RETRO_DEVICE_ID_JOYPAD_Y;
constexpr uint32_t ID_SELECT = RETRO_DEVICE_ID_JOYPAD_SELECT;
constexpr uint32_t ID_START = RETRO_DEVICE_ID_JOYPAD_START;
constexpr uint32_t ID_UP = RETRO_DEVICE_ID_JOYPAD_UP;
constexpr uint32_t ID_DOWN = RETRO_DEVICE_ID_JOYPAD_DOWN;
constexpr uint32_t ID_LEFT = RETRO_DEVICE_ID_JOYPAD_LEFT;
constexpr uint32_t ID_RIGHT = RETRO_DEVICE_ID_JOYPAD_RIGHT;
constexpr uint32_t ID_A = RETRO_DEVICE_ID_JOYPAD_A;
constexpr uint32_t ID_X = RETRO_DEVICE_ID_JOYPAD_X;
constexpr uint32_t ID_L = RETRO_DEVICE_ID_JOYPAD_L;
constexpr uint32_t ID_R = RETRO_DEVICE_ID_JOYPAD_R;
constexpr uint32_t ID_L2 = RETRO_DEVICE_ID_JOYPAD_L2;
constexpr uint32_t ID_R2 = RETRO_DEVICE_ID_JOYPAD_R2;

// ---------------------------------------------------------------------------
// Tables

struct DefaultBinding {
  uint32_t id;
  std::array<std::string_view, 2> keys;  // empty when unused
  std::string_view button;
};

// Each key name here is one that key_name can return, and each button name one that
// gamepad_button_name can return; a name spelled differently would match no key or button. No name
// stands in two rows of the same device, so each ends up driving exactly one id. L2 and R2 have a
// pad button but no key.
constexpr std::array<DefaultBinding, 14> DEFAULTS = {{
    {ID_UP, {"ArrowUp", "W"}, "DPadUp"},
    {ID_DOWN, {"ArrowDown", "S"}, "DPadDown"},
    {ID_LEFT, {"ArrowLeft", "A"}, "DPadLeft"},
    {ID_RIGHT, {"ArrowRight", "D"}, "DPadRight"},
    {ID_B, {"Z", "Space"}, "South"},
    {ID_A, {"X", ""}, "East"},
    {ID_Y, {"C", ""}, "West"},
    {ID_X, {"V", ""}, "North"},
    {ID_L, {"E", ""}, "LeftTrigger"},
    {ID_R, {"R", ""}, "RightTrigger"},
    {ID_L2, {"", ""}, "LeftTrigger2"},
    {ID_R2, {"", ""}, "RightTrigger2"},
    {ID_SELECT, {"Tab", "Backspace"}, "Select"},
    {ID_START, {"Enter", ""}, "Start"},
}};

// Labels of ids 0 to 15 per controller family.
using LabelRow = std::array<std::string_view, 16>;
// The position in a row is the libretro id, so the order is B, Y, Select, Start, the d-pad, A, X
// and so on, not the order of DEFAULTS. The legend cuts a label at " (", so the part in brackets
// shows only where the full label is used.
constexpr LabelRow GENERIC_LABELS = {"B (bottom)", "Y (left)",   "Select",     "Start",
                                     "D-pad Up",   "D-pad Down", "D-pad Left", "D-pad Right",
                                     "A (right)",  "X (top)",    "L",          "R",
                                     "L2",         "R2",         "L3",         "R3"};
constexpr LabelRow PLAYSTATION_LABELS = {"✕ Cross",  "□ Square",   "Select",     "Start",
                                         "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right",
                                         "○ Circle", "△ Triangle", "L1",         "R1",
                                         "L2",       "R2",         "L3",         "R3"};
// Ids 0, 8, 1 and 9 (B, A, Y, X) carry the letters A, B, C and D, so the label of an id differs
// from its libretro name.
constexpr LabelRow NEOGEO_LABELS = {"A",          "C",           "Select / Coin",
                                    "Start",      "D-pad Up",    "D-pad Down",
                                    "D-pad Left", "D-pad Right", "B",
                                    "D",          "L",           "R",
                                    "L2",         "R2",          "L3",
                                    "R3"};
// The six face buttons spill over onto L2 and R2: id 12 is labelled "Z" and id 13 "C", while L and
// R keep their own names.
constexpr LabelRow SATURN_LABELS = {
    "A", "X", "Select", "Start", "D-pad Up", "D-pad Down", "D-pad Left", "D-pad Right",
    "B", "Y", "L",      "R",     "Z",        "C",          "L3",         "R3"};

}  // namespace

std::optional<std::string_view> gamepad_button_name(gamepad::Button button) {
  using gamepad::Button;
  // There is no default case, so a compiler that checks enum switches can report a button added to
  // the enum without a name here.
  switch (button) {
    case Button::South:
      return "South";
    case Button::East:
      return "East";
    case Button::West:
      return "West";
    case Button::North:
      return "North";
    case Button::LeftTrigger:
      return "LeftTrigger";
    case Button::RightTrigger:
      return "RightTrigger";
    case Button::LeftTrigger2:
      return "LeftTrigger2";
    case Button::RightTrigger2:
      return "RightTrigger2";
    case Button::Select:
      return "Select";
    case Button::Start:
      return "Start";
    case Button::DPadUp:
      return "DPadUp";
    case Button::DPadDown:
      return "DPadDown";
    case Button::DPadLeft:
      return "DPadLeft";
    case Button::DPadRight:
      return "DPadRight";
    case Button::C:
      return "C";
    case Button::Z:
      return "Z";
    case Button::Mode:
      return "Mode";
    case Button::LeftThumb:
      return "LeftThumb";
    case Button::RightThumb:
      return "RightThumb";
    case Button::Unknown:
      return std::nullopt;
  }
  // Reached only by a value that is none of the enumerators, such as one cast from an integer.
  return std::nullopt;
}

SystemInputMap default_system_map() {
  SystemInputMap map;
  for (const DefaultBinding& row : DEFAULTS) {
    for (std::string_view key : row.keys) {
      // Unused key slots are skipped, otherwise they would enter the map as a key without a name.
      // The name is copied into the map, so the result does not depend on the table.
      if (!key.empty()) map.keyboard.emplace(key, row.id);
    }
    map.gamepad.emplace(row.button, row.id);
  }
  return map;
}

std::vector<uint32_t> system_buttons(System system) {
  // The directions come first for every system, so the control mapper asks for them before the
  // buttons added below.
  std::vector<uint32_t> ids(DIRECTIONS.begin(), DIRECTIONS.end());
  // Appends in the order given, which is the order the caller sees; rearranging a list below
  // changes the mapper's sequence and the legend's rows.
  auto add = [&](std::initializer_list<uint32_t> rest) { ids.insert(ids.end(), rest); };
  switch (system) {
    case System::Nes:
    case System::GameBoy:
    case System::PcEngine:
      add({ID_B, ID_A, ID_SELECT, ID_START});
      break;
    case System::Snes:
    case System::MegaDrive:
    case System::NintendoDs:
      add({ID_B, ID_A, ID_Y, ID_X, ID_L, ID_R, ID_SELECT, ID_START});
      break;
    case System::GameBoyAdvance:
      add({ID_B, ID_A, ID_L, ID_R, ID_SELECT, ID_START});
      break;
    case System::Sms:
    case System::GameGear:
      add({ID_B, ID_A, ID_START});
      break;
    case System::NeoGeo:
      add({ID_B, ID_A, ID_Y, ID_X, ID_SELECT, ID_START});
      break;
    case System::Atari2600:
      add({ID_B, ID_SELECT, ID_START});
      break;
    // Systems without a case of their own, PlayStation and SegaSaturn among them, get all fourteen
    // ids that DEFAULTS binds. L3 and R3 are in no system's set, although they have labels.
    default:
      add({ID_B, ID_A, ID_Y, ID_X, ID_L, ID_R, ID_SELECT, ID_START, ID_L2, ID_R2});
      break;
  }
  return ids;
}

std::string_view button_label(System system, uint32_t id) {
  // The label rows have 16 entries and a map read from the file may hold larger ids, so this test
  // keeps the indexing below in range: 15 gives "R3", 16 gives "Button".
  if (id > 15) return "Button";
  switch (system) {
    case System::PlayStation:
    case System::Psp:
      return PLAYSTATION_LABELS[id];
    case System::NeoGeo:
      return NEOGEO_LABELS[id];
    case System::SegaSaturn:
      return SATURN_LABELS[id];
    default:
      return GENERIC_LABELS[id];
  }
}

}  // namespace input::mapping
