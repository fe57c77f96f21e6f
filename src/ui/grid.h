#pragma once

// The library's cover grid: its layout rules, the filter chips, the count
// label and empty-result messages, and one game card. Views: they read what
// they are given and append commands.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "rom_manager/library.h"
#include "rom_manager/playability.h"
#include "ui/library.h"
#include "ui/theme.h"

namespace ui::covers {
class CoverCache;
struct CoverPass;
}  // namespace ui::covers
namespace ui::framework::window {
class Window;
}

namespace ui::grid {

// Columns and card width for a usable width and cover size: about 200 × zoom
// wide cards 20 px apart, the zoom kept within 0.5 to 1.35; a width of 0 or
// less still gives one column of width 1.
struct GridLayout {
  std::size_t columns = 1;
  float card_width = 1;
  bool operator==(const GridLayout&) const = default;
};
GridLayout grid_layout(float usable_width, float zoom);

// Whether `systems` chips fit in the toolbar beside the search field.
bool chips_inline(std::size_t systems, float available_width);

// "1 favorite", "37 games", "3 of 37 games".
std::string count_label(std::size_t shown, std::size_t total,
                        const rom_manager::CollectionFilter& filter);

// What the grid says when a filter hides every game; none when no filter is
// active (then nothing is drawn).
std::optional<std::string> empty_message(const rom_manager::CollectionFilter& filter);

// The systems of the whole collection, in table order (`Unknown` has none).
std::vector<rom_manager::System> systems_present(const rom_manager::Library& library);

// The card's height for a width: a 4:5 cover and 66 px below it.
inline float card_height(float width) { return width / 0.8f + 66; }

// The texture coordinates and rectangle of a cover image of tw × th in a
// cover rectangle: cropped to fill when within 8 % of its shape, else fitted
// at the bottom, centred.
struct CoverPlacement {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // where, in the cover (0,0 top left)
  float u0 = 0, v0 = 0, u1 = 1, v1 = 1;  // which part of the texture
};
CoverPlacement place_cover(float texture_width, float texture_height, float cover_width,
                           float cover_height);

// The badge of a game that cannot start as it is, and its hover text.
struct AvailabilityNote {
  std::string badge;
  std::string hover;
};
std::optional<AvailabilityNote> availability_note(rom_manager::import::Playability playability,
                                                  const rom_manager::RomEntry& game);

// One chip: text with an optional colour swatch; no background.
theme::Response filter_text(framework::window::Window& ui, std::string_view text, bool selected,
                            std::optional<theme::Color> swatch);

// "All", "Favorites" and one chip per system present.
void show_collection_filters(framework::window::Window& ui,
                             const std::vector<rom_manager::System>& systems, bool favorites_only,
                             std::optional<rom_manager::System> system_filter,
                             std::vector<library::LibraryAction>& actions);

// What one card is given besides the game.
struct CardContext {
  const rom_manager::Library* library = nullptr;
  covers::CoverCache* covers = nullptr;
  const covers::CoverPass* pass = nullptr;
  std::optional<std::string> selected_id;
  library::FocusZone zone = library::FocusZone::DockPrimary;
  std::size_t focus_index = 0;
};

// One card at the cursor, `width` wide. Returns false when it was outside
// the visible part (nothing drawn, nothing asked of the cover cache).
bool show_card(framework::window::Window& ui, const CardContext& context,
               const rom_manager::RomEntry& game, std::size_t position, bool scroll_target,
               float width, std::vector<library::LibraryAction>& actions);

// What the grid area is given: the filtered order (indexes into the
// library's games) and the effective selection of this frame, the cover size
// and the height the area takes; it edits the search text, clears the
// search-focus request and consumes the focus record's scroll request.
struct GridArea {
  const rom_manager::Library& library;
  const std::vector<std::size_t>& order;
  std::optional<std::size_t> selection;
  const rom_manager::CollectionFilter& filter;
  float zoom = 0.67f;
  float height = 180;
  std::string& search;
  bool& focus_search;
  library::FocusState& focus;
  covers::CoverCache* covers = nullptr;
  const covers::CoverPass* pass = nullptr;
};

// The toolbar (count, chips, search field), the chip row when the chips do
// not fit inline, and the scroll area with the cards or the empty-result
// message. Returns the column count (at least 1).
std::size_t show(framework::window::Window& ui, const GridArea& area,
                 std::vector<library::LibraryAction>& actions);

}  // namespace ui::grid
