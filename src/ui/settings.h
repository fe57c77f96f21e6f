#pragma once

// The Settings dialog and the About dialog as views: they read the values
// the application object hands them and report at most one command per
// frame; the application object carries it out after drawing and decides
// when they are open. The one value the Settings view changes in place is
// the cover size, so the library grid follows the slider while it moves.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cores/catalog.h"
#include "ui/rect.h"

struct ImVec2;

namespace ui::framework::window {
class Window;
}
namespace updates {
class Updates;
}

namespace ui::settings {

using Window = framework::window::Window;

// The commands of the Settings and About dialogs.
enum SettingsCode : std::uint8_t {
  OpenDataFolder = 0,
  OpenImportFolder = 1,
  RemoveAllGames = 2,
  OpenCoresFolder = 3,
  OpenBiosFolder = 4,
  SetCoverDownloads = 5,
  CheckForUpdate = 6,
  CancelUpdate = 7,
  RestartToUpdate = 8,
  SetAutoUpdate = 9,
  SaveCoverSize = 10,
  AddMenuEntry = 11,
  RemoveMenuEntry = 12,
  OpenAbout = 13,
  WriteFeedback = 14,
  Close = 15,
  NoCommand = 255,
};

// The frame's command slot: every control that fires overwrites it, so the
// last one drawn wins. `value` is the new state of the two switches (codes 5
// and 9) and ignored otherwise.
struct SettingsAction {
  std::uint8_t code = NoCommand;
  bool value = false;
};

// The menu entry's state code (0 to 4) when the program has none.
inline constexpr std::uint8_t NO_MENU_ENTRY = 255;

// The dialog's content width.
inline constexpr float WIDTH = 560.0f;
// The About dialog's content width.
inline constexpr float ABOUT_WIDTH = 420.0f;

using GamepadNames = std::array<std::optional<std::string>, 4>;

// Draws the dialog's body into the modal's content area.
void show_settings(Window& ui, float width, const updates::Updates& updates, SettingsAction& action,
                   float& cover_size, std::uint8_t menu_state, bool cover_downloads,
                   const std::vector<cores::catalog::InstalledCore>& installed_cores,
                   const GamepadNames& gamepad_names);

// Places a row's controls from its right edge leftwards, vertically centred.
class RowControls {
 public:
  RowControls(Window& ui, float right, float centre_y);
  Window& ui() { return ui_; }
  bool secondary_button(std::string_view text);
  bool primary_button(std::string_view text, bool enabled = true);
  // The toolkit's own button look.
  bool plain_button(std::string_view text);
  // True when the switch was flipped; `value` then holds the new state.
  bool toggle(bool& value, std::string_view label);
  // The theme's slider; answers whether the value changed and whether the
  // drag that moved it just ended (or it moved without one).
  struct SliderResult {
    bool changed = false;
    bool finished = false;
  };
  SliderResult slider(float& value, float min, float max, float width);
  // A link at `size` points; true when clicked.
  bool link(std::string_view text, float size);
  // The width the controls took so far.
  float used_width() const;

 private:
  void place(float width, float height);
  Window& ui_;
  float right_edge_;
  float right_;
  float centre_y_;
};

// A control's or a row's place on the screen, in points.
using ControlRect = ui::Rect;
// Called with the text, rectangle and toolkit id of every button, switch,
// slider and link these dialogs draw, as they are drawn; tests find controls
// with it.
inline thread_local std::function<void(std::string_view text, const ControlRect& rect,
                                       std::uint32_t id)>
    control_observer;
// Called with every row's label, its rectangle and the width its text
// column was given, as the row is laid out.
struct RowLayout {
  ControlRect rect;
  float text_width = 0;
};
inline thread_local std::function<void(std::string_view label, const RowLayout& layout)>
    row_observer;
// Reports the last drawn item to `control_observer`.
void observe_control(std::string_view text);

using ControlsBody = std::function<std::optional<std::uint8_t>(RowControls&)>;

// One titled group: the header and a framed area with the body's rows.
void group(Window& ui, std::string_view title, const std::function<void()>& body);

// One row: label and description on the left, wrapped short of the width
// its controls took last frame, the controls from the right edge. Returns
// what the controls reported. A warning description is drawn in `warning`
// instead of `text_tertiary`.
std::optional<std::uint8_t> row(Window& ui, std::string_view label, std::string_view description,
                                const ControlsBody& controls = {},
                                bool warning_description = false);

// The 1-point line between two rows of a group.
void separator();

// The first Updates row's controls: "Restart to update" and "Cancel" while
// busy (8 beats 7 when both fire), else "Check for update".
std::optional<std::uint8_t> update_controls(RowControls& controls, bool enabled, bool busy);

// ---- What the rows show, apart from drawing ----

// The text column's width: the row's width less last frame's control width
// and a 16-point gap, never below 160.
float text_width(float row_width, float control_width);

// The first Updates row: description (empty for none), and the two flags of
// its controls.
struct UpdateRow {
  std::string description;
  bool enabled = false;
  bool busy = false;
};
UpdateRow update_row(const updates::Updates& updates);

// The Desktop group's row for a menu state 0 to 4; none for other values.
struct DesktopRow {
  std::string_view description;
  std::string_view button;
  std::uint8_t code = NoCommand;
};
std::optional<DesktopRow> desktop_row(std::uint8_t menu_state);

// A Systems row for an installed core.
struct CoreRow {
  std::string label;
  std::string description;
  // Drawn in `warning` rather than `text_tertiary`.
  bool user_supplied = false;
  // The licence and source links, for a catalog core not supplied by the user.
  struct Links {
    std::string license;
    std::string license_url;
    std::string source_url;
  };
  std::optional<Links> links;
};
CoreRow core_row(const cores::catalog::InstalledCore& core,
                 const cores::catalog::Manifest& catalog);

// The Controls group's rows after "Control mapping": label and description.
struct TextRow {
  std::string label;
  std::string description;
};
std::vector<TextRow> controller_rows(const GamepadNames& names);

// ---- About ----

// About answers: 0 "Legal Notice", 1 "Licenses", 2 "Done" (also the
// modal's close), 255 nothing.
void show_about(Window& ui, float width, std::uint8_t& answer);

}  // namespace ui::settings
