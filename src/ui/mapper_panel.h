#pragma once

// The control mapper's panel over the game picture: the system's title, one
// tab per device (the keyboard and every pad in a port), the step line, the
// prompt with the current binding, the controller picture, the key hint and
// the Skip, Back, Cancel and Save buttons. It reads the mapper and returns
// the control clicked; `ui::input_mapper::InputMapper::apply` carries it out.
//
// The geometry and the texts are plain functions so they can be checked
// without a display; `show` draws them into the current ImGui window.

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ui/controller_diagram.h"
#include "ui/input_mapper.h"

namespace ui::framework::window {
class Window;
}

namespace ui::mapper_panel {

using controller_diagram::Rect;

struct Layout {
  Rect panel;
  float tab_width = 0;
  // The tabs' boxes, left to right.
  std::vector<Rect> tabs;
  // Skip, Back, Cancel, Save.
  std::array<Rect, 4> buttons{};
  // Empty (zero height) when the panel is too short for the picture.
  Rect diagram;
};

// Where everything goes in `area` with `tab_count` device tabs.
Layout layout(const Rect& area, std::size_t tab_count);

// The devices that get a tab, in order: the keyboard (0), then every player
// whose port holds a pad (1-4).
std::vector<int> tab_targets(const input_mapper::InputMapper& mapper);

// "Keys" on a narrow tab, else "Keyboard".
std::string_view keyboard_tab_label(float tab_width);

// A pad's name for its tab: every trailing " Wireless Controller" removed.
std::string short_pad_name(std::string_view name);

// What hovering a pad's tab shows: the player and the pad's full name.
std::string tab_hover_text(int player, std::string_view name);

// "Step {}/{} · {}" for the target.
std::string progress_line(const input_mapper::InputMapper& mapper);

// The lines under the step line: the button asked for and its current
// binding, or the ready line once the device is complete.
struct Prompt {
  bool ready = false;
  std::string title;   // "Press for …", or the ready line
  std::string detail;  // "Current: …", the optional note or "Not bound yet"
};
Prompt prompt(const input_mapper::InputMapper& mapper);

// The keys the target listens to.
std::string_view key_hint(const input_mapper::InputMapper& mapper);

// The labels of the four buttons, left to right.
inline constexpr std::array<std::string_view, 4> BUTTON_LABELS = {"Skip", "Back", "Cancel", "Save"};

// Draws the panel over `area` of the current ImGui window (the game window's
// central panel) and returns the control clicked this frame.
std::optional<input_mapper::PanelAction> show(framework::window::Window& ui, const Rect& area,
                                              const input_mapper::InputMapper& mapper);

}  // namespace ui::mapper_panel
