#pragma once

// The menu over a paused game: the game's title, five or six entries, a
// one-line message and the keyboard legend. It reads the keyboard, any
// gamepad and the pointer and returns the entry chosen; the game window
// carries it out (ui::play::apply_pause_action).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "input/mapping.h"
#include "rom_manager/mod.h"
#include "ui/rect.h"

namespace ui::framework::input {
class FrameInput;
}
namespace ui::framework::window {
class Window;
}

namespace ui::pause_menu {

enum class PauseItem : std::uint8_t {
  Resume = 0,
  SaveResumePoint = 1,
  LoadResumePoint = 2,
  MapControls = 3,
  Restart = 4,
  ExitToLibrary = 5,
};

std::string_view item_label(PauseItem item);

// A rectangle of the window, in points.
using Area = ui::Rect;

// Where the card and its parts go for an area.
struct Layout {
  float card_width = 0;
  float card_height = 0;
  float row_height = 44;
  bool legend = true;
};

// The card's size for `entries` rows, with or without a message line, and a
// legend of `legend_rows` rows. When the area is too short for all of it the
// legend goes and the rows shrink, to no less than 30 points each.
Layout layout(float area_width, float area_height, std::size_t entries, bool message,
              std::size_t legend_rows);

struct PauseMenu {
  std::optional<std::string> message;
  std::size_t selected = 0;
  std::uint16_t prev_buttons = 0;

  // The entries shown, in order; "Load resume point" only when one exists.
  static std::vector<PauseItem> items(bool has_resume_point);

  // The keyboard's choice this frame: arrows (or W and S) move with wrap,
  // Enter or Space choose, Escape resumes whatever else was pressed. The
  // menu's keys are taken, so nothing else in the frame sees them.
  std::optional<PauseItem> handle_input(framework::window::Window& ui, bool has_resume_point);
  std::optional<PauseItem> handle_input(framework::input::FrameInput& input, bool has_resume_point);

  // The gamepads' choice: `buttons` is the OR of the four ports' joypad bits.
  // A button counts on the frame it goes down: UP and DOWN move with wrap,
  // B or START choose, otherwise A resumes.
  std::optional<PauseItem> handle_gamepad(std::uint16_t buttons, bool has_resume_point);

  // Draws the menu over `area` in the current ImGui window and returns the
  // entry clicked this frame. Hovering a row selects it.
  std::optional<PauseItem> show(framework::window::Window& ui, const Area& area,
                                std::string_view title, bool has_resume_point,
                                const input::mapping::SystemInputMap& player1_map,
                                rom_manager::System system);

  // Back to the first entry, no message, no remembered pad buttons.
  void reset() {
    message.reset();
    selected = 0;
    prev_buttons = 0;
  }

 private:
  void clamp(std::size_t count);
};

}  // namespace ui::pause_menu
