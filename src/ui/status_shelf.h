#pragma once

// The strip along the bottom of the main window: the progress of a running
// import or core installation with its Cancel button, or else the status
// message with its dismiss button and, on the right, what waits in the Import
// folder or the offer to add the application to the desktop menu. It only
// reports the pressed control; the frame carries it out.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "app/status.h"
#include "rom_manager/import_summary.h"
#include "rom_manager/inbox.h"

namespace ui::framework::window {
class Window;
}

namespace ui::status_shelf {

enum class ShelfAction : std::uint8_t {
  ImportInbox = 0,
  OpenImportFolder = 1,
  Dismiss = 2,
  CancelInstall = 3,
  CancelImport = 4,
  AddMenuEntry = 5,
  DeclineMenuEntry = 6,
};

// An import's progress record; a core installation's is built in its shape.
using Progress = rom_manager::import::ImportProgress;

struct StatusMessage {
  std::string text;
  app::StatusKind kind = app::StatusKind::Info;
};


// "{stage} · {detail}" with a long detail cut, and "  ·  {n}%" with a
// fraction.
std::string progress_text(const Progress& progress);
// The parts of the Import-folder line joined by "  ·  ", e.g. "1 game  ·  2
// BIOS files"; empty when every count is 0.
std::string import_folder_summary(const rom_manager::inbox::InboxScan& counts);
// Width of the filled part of a bar `bar_width` wide for a fraction.
float filled_width(float fraction, float bar_width);
// Left edge offset of the swinging segment of an indeterminate bar at time t.
float swing_offset(double seconds, float bar_width);

// Draws the shelf; the pressed control's code, or none. Only one is
// returned: the last in drawing order.
std::optional<ShelfAction> show(framework::window::Window& ui,
                                const std::optional<StatusMessage>& status,
                                const rom_manager::inbox::InboxScan& inbox,
                                const std::optional<Progress>& import_progress,
                                const std::optional<Progress>& install_progress,
                                bool show_menu_offer);
// The progress row; true when Cancel was pressed.
bool show_progress(framework::window::Window& ui, const Progress& progress);
// The text and bar of a progress record.
void show_progress_bar(framework::window::Window& ui, const Progress& progress);

}  // namespace ui::status_shelf
