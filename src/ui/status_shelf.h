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

// The shape of an import's progress record, also used for a core
// installation.
struct Progress {
  std::string stage;
  std::string detail;
  std::optional<float> fraction;
  bool cancelling = false;
  bool operator==(const Progress&) const = default;
};

struct StatusMessage {
  std::string text;
  app::StatusKind kind = app::StatusKind::Info;
};

// The counts of the Import folder the shelf's line reads.
struct ImportFolderCounts {
  std::size_t pending = 0;
  std::size_t total = 0;
  std::size_t new_items = 0;
  std::size_t bios = 0;
  std::size_t in_library = 0;
  std::size_t unrecognized = 0;
};

// "{stage} · {detail}" with a long detail cut, and "  ·  {n}%" with a
// fraction.
std::string progress_text(const Progress& progress);
// The parts of the Import-folder line joined by "  ·  ", e.g. "1 game  ·  2
// BIOS files"; empty when every count is 0.
std::string import_folder_summary(const ImportFolderCounts& counts);
// Width of the filled part of a bar `bar_width` wide for a fraction.
float filled_width(float fraction, float bar_width);
// Left edge offset of the swinging segment of an indeterminate bar at time t.
float swing_offset(double seconds, float bar_width);

// Draws the shelf; the pressed control's code, or none. Only one is
// returned: the last in drawing order.
std::optional<ShelfAction> show(framework::window::Window& ui,
                                const std::optional<StatusMessage>& status,
                                const ImportFolderCounts& inbox,
                                const std::optional<Progress>& import_progress,
                                const std::optional<Progress>& install_progress,
                                bool show_menu_offer);
// The progress row; true when Cancel was pressed.
bool show_progress(framework::window::Window& ui, const Progress& progress);
// The text and bar of a progress record.
void show_progress_bar(framework::window::Window& ui, const Progress& progress);

}  // namespace ui::status_shelf
