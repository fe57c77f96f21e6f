// The operations the library commands, the dialogs and the frame share:
// saving the collection, the filters, the cover-art choice and the game
// window's size.

#include <fmt/format.h>

#include <algorithm>

#include "app/app.h"
#include "app/log.h"
#include "play_viewport/play_viewport.h"
#include "settings/settings.h"

namespace app {

// Saves application state to its stores and keeps the library's focus and selection in line with
// the active filter. A failed collection save is kept in library_write_error until a later save
// succeeds, while failed settings writes are only logged or shown on the status line. The last two
// methods work on the same filtered order: one repairs focus and selection after a filter change,
// the other picks the game to act on without changing either.
void CartValeApp::persist_library() {
  // A read-only collection becomes a failed result without calling save, so it takes the same
  // error path as a failed write.
  io::Status saved = collection_writable
                         ? library.save(data_dir)
                         : io::Status(io::fail(io::ErrorKind::Other, "the collection is read-only"));
  // Every attempt re-arms the collection-unsaved dialog.
  write_error_dismissed = false;
  if (saved) {
    library_write_error.reset();
    return;
  }
  std::string message = fmt::format("Could not save library: {}", saved.error().text());
  log()->warn("{}", message);
  set_status(StatusKind::Error, message);
  // Moved last, since the log and the status line still read the message above.
  library_write_error = std::move(message);
}

void CartValeApp::persist_collection_filters() {
  auto saved = settings::SettingsStore::change(settings_path, [&](settings::AppSettings& values) {
    values.favorites_only = favorites_only;
    values.system_filter = system_filter;
  });
  if (!saved) log()->warn("failed to save collection filters: {}", saved.error().text());
}

// Writes the setting first and changes memory only on success, so after a failure the running
// state still matches the stored one.
void CartValeApp::set_artwork_downloads(bool enabled) {
  auto saved = settings::SettingsStore::change(
      settings_path, [&](settings::AppSettings& values) { values.cover_art_opt_in = enabled; });
  if (!saved) {
    set_status(StatusKind::Error, fmt::format("Could not save settings: {}", saved.error().text()));
    return;
  }
  cover_art_opt_in = enabled;
  // Downloads need the notice accepted as well.
  covers.set_downloads_enabled(enabled && legal_acknowledged);
}

void CartValeApp::persist_play_viewport_size() {
  if (!play_viewport_size) return;
  const play_viewport::PlayViewportSettings size{play_viewport_size->first,
                                                 play_viewport_size->second};
  if (!play_viewport::is_valid(size)) return;
  if (auto saved = play_viewport::PlayViewportStore::save(play_viewport_path, size); !saved)
    log()->warn("failed to save play viewport size: {}", saved.error().text());
}

void CartValeApp::clamp_focus_after_filter_change() {
  using ui::library::FocusZone;
  const rom_manager::CollectionFilter filter = collection_filter();
  const std::vector<std::size_t> order = library.collection_order_filtered(filter);
  const std::size_t n = order.size();
  // With index 7 and three games left, index and remembered both become 2. An empty grid cannot
  // hold the focus, so it goes to the dock.
  if (focus.zone == FocusZone::Grid && focus.index >= n) {
    focus.count = n;
    focus.columns = std::max<std::size_t>(focus.columns, 1);
    focus.remembered = n > 0 ? std::min(focus.remembered, n - 1) : 0;
    if (n == 0) {
      focus.zone = FocusZone::DockPrimary;
      selected_id.reset();
      return;
    }
    focus.index = n - 1;
    focus.remembered = n - 1;
  } else if (n == 0) {
    // Reached only with the focus outside the grid, because an empty list in the grid zone takes
    // the branch above.
    selected_id.reset();
    return;
  }
  // A selection the filter still shows is kept; otherwise the first listed game takes over. The
  // order has at least one entry here.
  if (selected_id) {
    for (const std::size_t i : order)
      if (library.roms[i].id == *selected_id) return;
  }
  selected_id = library.roms[order.front()].id;
}

std::optional<rom_manager::RomEntry> CartValeApp::effective_selection() const {
  const rom_manager::CollectionFilter filter = collection_filter();
  if (selected_id) {
    for (const rom_manager::RomEntry& game : library.roms) {
      if (game.id != *selected_id) continue;
      if (filter.matches(library.favorites, game)) return game;
      // The selected game is filtered out, so the first visible one stands in.
      break;
    }
  }
  const std::vector<std::size_t> order = library.collection_order_filtered(filter);
  if (order.empty()) return std::nullopt;
  return library.roms[order.front()];
}

}  // namespace app
