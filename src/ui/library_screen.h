#pragma once

// The library screen in the main window's central panel: the toolbar with
// the count, the filter chips and the search field, the grid of cards, the
// dock frame of the selected game, or the onboarding panel when the
// collection is empty. It writes only the search text, the search-focus
// request and the focus record; everything else it asks for is a command.

#include <optional>
#include <string>
#include <vector>

#include "rom_manager/library.h"
#include "ui/library.h"

namespace ui::covers {
class CoverCache;
struct CoverPass;
}  // namespace ui::covers
namespace cores::install {
struct InstallJob;
}
namespace ui::framework::window {
class Window;
}

namespace ui::library {

struct ScreenState {
  const rom_manager::Library& library;
  bool legal_acknowledged = false;
  bool favorites_only = false;
  std::optional<rom_manager::System> system_filter;
  float collection_zoom = 0.67f;
  const std::optional<std::string>& selected_id;
  std::string& search;
  bool& focus_search;
  FocusState& focus;
  covers::CoverCache* covers = nullptr;
  const covers::CoverPass* pass = nullptr;
  // The running core installation, for the dock's progress.
  const cores::install::InstallJob* install = nullptr;
};

// The dock's height below the grid, and the space above it.
inline constexpr float DOCK_HEIGHT = 84;
inline constexpr float DOCK_GAP = 20;

// Draws the screen into the current panel and appends its commands; returns
// the grid's column count (at least 1).
std::size_t show(framework::window::Window& ui, ScreenState state,
                 std::vector<LibraryAction>& actions);

}  // namespace ui::library
