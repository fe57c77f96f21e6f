// The library grid's rules without a window: columns and card width, when the
// chips fit in the toolbar, the count label, the empty-result messages, the
// systems offered as chips, cover placement, the badges, and the focus upkeep
// of `sync_selection`.

#include "ui/grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "rom_manager/library.h"
#include "ui/library.h"
#include "ui/onboarding.h"

namespace {

using rom_manager::CollectionFilter;
using rom_manager::System;
using ui::library::FocusState;
using ui::library::FocusZone;

// Checks layout, text and focus rules by calling free functions with literal inputs and comparing
// the results, so no display or event loop is needed. Most tests walk a table of cases whose rows
// carry their own expected values. The game helper builds the minimal library entries, and Sync
// turns five of them into the list that the selection tests share. Those tests also pass a
// FocusState that sync_selection changes in place, so both its return value and the fields left in
// that state are checked.
rom_manager::RomEntry game(std::string id, System system = System::Nes) {
  rom_manager::RomEntry entry;
  entry.id = id;
  entry.title = "Game " + id;
  entry.path = "/nowhere/" + id + ".nes";
  entry.system = system;
  return entry;
}

// The worked sums add one 20 px gap to the width before dividing, because n cards have only n - 1
// gaps between them. At zoom 1 a column claims 200 + 20, so 940 gives 960 / 220, four columns, and
// the width left after three gaps is shared out as 220 each. A card can thus end up wider than its
// nominal 200.
TEST(GridLayout, ColumnsAndCardWidthFollowWidthAndClampedZoom) {
  struct Case {
    float width, zoom;
    std::size_t columns;
    float card;
  } cases[] = {
      {940, 1.0f, 4, 220},  // floor(960 / 220) = 4, floor((940 - 60) / 4) = 220
      {940, 0.2f, 8, 100},  // behaves as 0.5: floor(960 / 120) = 8, floor(800 / 8)
      {940, 2.0f, 3, 300},  // behaves as 1.35: floor(960 / 290) = 3, floor(900 / 3)
      {940, 0.5f, 8, 100},
      {940, 1.35f, 3, 300},
      {0, 1.0f, 1, 1},  // nothing to lay out still gives one column of width 1
      {-50, 1.0f, 1, 1},
      {100, 1.0f, 1, 100},  // narrower than one card: one column as wide as there is
  };
  for (const Case& c : cases) {
    const ui::grid::GridLayout layout = ui::grid::grid_layout(c.width, c.zoom);
    EXPECT_EQ(layout.columns, c.columns) << c.width << " at " << c.zoom;
    EXPECT_EQ(layout.card_width, c.card) << c.width << " at " << c.zoom;
  }
  // NaN compares unequal to everything, itself included, so these equalities also prove that no
  // NaN leaks into the card width. A NaN width is treated like an empty one: one column of width
  // 1.
  const auto nan = ui::grid::grid_layout(std::nanf(""), 1.0f);
  EXPECT_EQ(nan.columns, 1u);
  EXPECT_EQ(nan.card_width, 1.0f);
  // Eight columns is the result of the 0.5 row above, so a NaN zoom lands on the lower bound and
  // not on the default of 1.
  EXPECT_EQ(ui::grid::grid_layout(940, std::nanf("")).columns, 8u) << "as the smallest size";
}

// The threshold is (systems + 2) × 76 + 330 and is inclusive: one system needs 3 × 76 + 330 = 558,
// and 557 is already too narrow. With zero systems no width is enough, which is why 5000 still
// gives false.
TEST(GridLayout, ChipsStandInlineFromTheirWidthOnAndNeedASystem) {
  EXPECT_TRUE(ui::grid::chips_inline(3, 710));  // 5 × 76 + 330
  EXPECT_FALSE(ui::grid::chips_inline(3, 709));
  EXPECT_FALSE(ui::grid::chips_inline(0, 5000)) << "only Unknown games: no chips at all";
  EXPECT_TRUE(ui::grid::chips_inline(1, 558));
  EXPECT_FALSE(ui::grid::chips_inline(1, 557));
}

// The height is width × 5 / 4 plus a fixed 66 that does not grow with the card: 200 gives 250 + 66
// = 316, and 220 gives 275 + 66 = 341.
TEST(GridLayout, ACardIsACoverOfFourToFiveAnd66PixelsBelow) {
  EXPECT_FLOAT_EQ(ui::grid::card_height(200), 316);
  EXPECT_FLOAT_EQ(ui::grid::card_height(220), 341);
}

// The favorites wording applies only when that flag is the sole filter; adding a system brings
// back the "of" form. The noun agrees with the shown count in "1 favorite" but with the total in
// "0 of 1 game". The total of 37 is left out of the favorites label altogether.
TEST(GridText, CountLabelNamesWhatIsShown) {
  struct Case {
    std::size_t shown, total;
    CollectionFilter filter;
    const char* label;
  } cases[] = {
      {1, 37, {"", true, std::nullopt}, "1 favorite"},
      {12, 37, {"", true, std::nullopt}, "12 favorites"},
      {1, 1, {"", false, std::nullopt}, "1 game"},
      {37, 37, {"  ", false, std::nullopt}, "37 games"},  // a blank search is no filter
      {3, 37, {"mario", false, std::nullopt}, "3 of 37 games"},
      {0, 1, {"zelda", false, std::nullopt}, "0 of 1 game"},
      {2, 37, {"", false, System::Nes}, "2 of 37 games"},
      {2, 37, {"", true, System::Nes}, "2 of 37 games"},
  };
  for (const Case& c : cases) EXPECT_EQ(ui::grid::count_label(c.shown, c.total, c.filter), c.label);
}

// No message means that nothing is filtering, and a query of blanks counts as nothing. Query and
// system can share one message, but the favorites flag combined with either of them falls to the
// general wording, so its own hint appears only when it stands alone.
TEST(GridText, EmptyResultMessagesQuoteTheTrimmedLoweredQuery) {
  struct Case {
    CollectionFilter filter;
    std::optional<std::string> message;
  } cases[] = {
      {{"", false, std::nullopt}, std::nullopt},
      {{" \t", false, std::nullopt}, std::nullopt},
      {{"  MaRio ", false, std::nullopt}, "No games match \"mario\"."},
      {{"Zelda", false, System::GameBoy}, "No Game Boy games match \"zelda\"."},
      {{"", false, System::MegaDrive}, "No Mega Drive / Genesis games in your collection."},
      {{"", true, std::nullopt},
       "No favorites yet. Mark a game with \xE2\x99\xA5 in the dock below."},
      {{"x", true, std::nullopt}, "No games match the current filters."},
      {{"", true, System::Nes}, "No games match the current filters."},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ui::grid::empty_message(c.filter), c.message) << c.filter.query;
}

// The library lists Game Boy before NES, yet NES comes first in the result, so the order does not
// depend on the order of the games. Game Boy occurs twice and is returned once. A library holding
// nothing but Unknown entries gives an empty list, the zero case that chips_inline refuses.
TEST(GridText, SystemsPresentFollowTheTableAndSkipUnknown) {
  rom_manager::Library library;
  library.roms = {game("a", System::GameBoy), game("b", System::Unknown), game("c", System::Nes),
                  game("d", System::GameBoy)};
  EXPECT_EQ(ui::grid::systems_present(library), (std::vector{System::Nes, System::GameBoy}));
  library.roms = {game("a", System::Unknown), game("b", System::Unknown)};
  EXPECT_TRUE(ui::grid::systems_present(library).empty());
}

// The arguments are image width and height, then cover width and height, and r is the image's
// aspect divided by the cover's: (420 / 500) / (200 / 250) = 1.05. Near 1, the quad fills the
// cover and the texture coordinates do the cropping. Further off, the whole texture is kept and
// the quad shrinks.
TEST(GridCover, CloseShapesAreCroppedToFillOthersSitAtTheBottom) {
  // A 4:5 cover of 200 × 250.
  const auto close = ui::grid::place_cover(420, 500, 200, 250);  // r = 1.05
  EXPECT_FLOAT_EQ(close.x0, 0);
  EXPECT_FLOAT_EQ(close.x1, 200);
  EXPECT_FLOAT_EQ(close.y0, 0);
  EXPECT_FLOAT_EQ(close.y1, 250);
  // The image is 1.05 times too wide, so only 1 / 1.05 of its width is visible, centred: u runs
  // from about 0.024 to 0.976.
  EXPECT_NEAR(close.u0, 0.5f - 0.5f / 1.05f, 1e-5);
  EXPECT_NEAR(close.u1, 0.5f + 0.5f / 1.05f, 1e-5);
  EXPECT_FLOAT_EQ(close.v0, 0);
  EXPECT_FLOAT_EQ(close.v1, 1);

  // An image that is too tall loses height instead. The visible share is r itself, 0.95, so v
  // starts at 0.025 while u keeps its full range.
  const auto taller = ui::grid::place_cover(380, 500, 200, 250);  // r = 0.95
  EXPECT_FLOAT_EQ(taller.u0, 0);
  EXPECT_NEAR(taller.v0, 0.5f - 0.5f * 0.95f, 1e-5);

  // At full width the image is 250 / 1.25 = 200 high, which leaves 50 free above it.
  const auto square = ui::grid::place_cover(300, 300, 200, 250);  // r = 1.25
  EXPECT_FLOAT_EQ(square.x0, 0);
  EXPECT_FLOAT_EQ(square.x1, 200);
  EXPECT_FLOAT_EQ(square.y0, 50) << "full width, resting on the bottom edge";
  EXPECT_FLOAT_EQ(square.y1, 250);
  EXPECT_FLOAT_EQ(square.u0, 0);
  EXPECT_FLOAT_EQ(square.u1, 1);

  // At full height the image is 200 × 0.25 = 50 wide, and the remaining 150 is split into 75 on
  // each side.
  const auto narrow = ui::grid::place_cover(100, 500, 200, 250);  // r = 0.25
  EXPECT_FLOAT_EQ(narrow.x0, 75) << "centred";
  EXPECT_FLOAT_EQ(narrow.x1, 125);
  EXPECT_FLOAT_EQ(narrow.y0, 0);

  // A zero image width gives no usable aspect ratio, so the quad falls back to the full cover.
  const auto empty = ui::grid::place_cover(0, 10, 200, 250);
  EXPECT_FLOAT_EQ(empty.x1, 200) << "stretched over the cover";
  EXPECT_FLOAT_EQ(empty.y1, 250);
}

TEST(GridCard, BadgesNameWhatKeepsTheGameFromStarting) {
  using rom_manager::import::Playability;
  const rom_manager::RomEntry gb = game("a", System::GameBoy);
  EXPECT_FALSE(ui::grid::availability_note(Playability::Ready, gb));
  const auto bios = ui::grid::availability_note(Playability::NeedsBios, gb);
  // The assertion ends the test when there is no note, so the dereferences below it never touch an
  // empty optional.
  ASSERT_TRUE(bios);
  EXPECT_EQ(bios->badge, "Needs BIOS");
  EXPECT_EQ(bios->hover, "Add a Game Boy BIOS file to play. CartVale never ships BIOS files.");
  const auto missing = ui::grid::availability_note(Playability::FileMissing, gb);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->badge, "File missing");
  EXPECT_EQ(ui::grid::availability_note(Playability::DiscsMissing, gb)->badge, "Discs missing");
}

// sync_selection over games a0..a4 with a filter showing some of them.
struct Sync {
  // Entry i has the id "a" + i, so an expected list index can be read straight from the id: a3 is
  // index 3.
  rom_manager::GameList games;
  Sync() {
    std::vector<rom_manager::RomEntry> list;
    for (int i = 0; i < 5; ++i) list.push_back(game("a" + std::to_string(i)));
    games = list;
  }
};

TEST(SyncSelection, AHiddenSelectionIsReplacedByTheFirstShownGame) {
  Sync s;
  FocusState focus;
  // A count of 0 would make this the first frame with games and move the focus for a different
  // reason.
  focus.count = 3;  // not the first frame with games
  focus.zone = FocusZone::Grid;
  focus.index = 2;
  const std::optional<std::string> selected = "a0";  // hidden by the filter
  const auto shown = ui::library::sync_selection(s.games, {1, 3, 4}, selected, focus);
  ASSERT_TRUE(shown);
  EXPECT_EQ(*shown, 1u) << "the first shown game";
  EXPECT_EQ(focus.index, 0u) << "the grid focus follows the effective selection";
  EXPECT_TRUE(focus.scroll_to_focus);
  EXPECT_EQ(selected, "a0");

  FocusState dock;
  dock.count = 3;
  const auto kept = ui::library::sync_selection(s.games, {1, 3, 4}, std::string("a3"), dock);
  EXPECT_EQ(kept, 3u);
  EXPECT_EQ(dock.zone, FocusZone::DockPrimary) << "a dock focus stays in the dock";
  EXPECT_EQ(dock.remembered, 1u) << "the grid is re-entered at the selection";
}

// A count of 0 marks that no games were shown before, which is what moves the focus out of the
// dock. The call stores the new count of 3, while in the previous test a dock focus with a nonzero
// count stayed where it was.
TEST(SyncSelection, TheFirstFrameWithGamesMovesTheFocusIntoTheGrid) {
  Sync s;
  FocusState focus;  // as built: DockPrimary, nothing counted
  const auto shown = ui::library::sync_selection(s.games, {0, 1, 2}, std::string("a2"), focus);
  EXPECT_EQ(shown, 2u);
  EXPECT_EQ(focus.zone, FocusZone::Grid);
  EXPECT_EQ(focus.index, 2u) << "onto the selection";
  EXPECT_TRUE(focus.scroll_to_focus);
  EXPECT_EQ(focus.count, 3u);

  // Nothing shown: the focus falls back to the dock and no game is chosen.
  EXPECT_FALSE(ui::library::sync_selection(s.games, {}, std::string("a2"), focus));
  // The same FocusState is carried over from the call above, so it was in the grid at position 2
  // and had to be moved out, because an empty grid has no position to hold.
  EXPECT_EQ(focus.zone, FocusZone::DockPrimary);
  EXPECT_EQ(focus.count, 0u);
  EXPECT_EQ(focus.remembered, 0u);
}

// A secondary dock focus is valid while dock_index is below dock_buttons. Index 1 with one button
// is out of range and goes to the primary button, whereas index 0 with one button stays.
TEST(SyncSelection, DockSecondaryBeyondTheButtonsFallsBackToPrimary) {
  Sync s;
  FocusState focus;
  focus.count = 5;
  focus.zone = FocusZone::DockSecondary;
  focus.dock_index = 1;    // Favorite
  focus.dock_buttons = 1;  // only Edit now
  ui::library::sync_selection(s.games, {0, 1, 2, 3, 4}, std::nullopt, focus);
  EXPECT_EQ(focus.zone, FocusZone::DockPrimary);

  FocusState edit;
  edit.count = 5;
  edit.zone = FocusZone::DockSecondary;
  edit.dock_index = 0;
  edit.dock_buttons = 1;
  ui::library::sync_selection(s.games, {0, 1, 2, 3, 4}, std::nullopt, edit);
  EXPECT_EQ(edit.zone, FocusZone::DockSecondary);
}

// Two games are shown, so the highest position is 1. That is also where a1 stands, so the clamp
// and the selection agree on the result.
TEST(SyncSelection, AGridFocusBeyondTheListIsClamped) {
  Sync s;
  FocusState focus;
  focus.count = 5;
  focus.zone = FocusZone::Grid;
  focus.index = 4;
  focus.remembered = 4;
  const auto shown = ui::library::sync_selection(s.games, {0, 1}, std::string("a1"), focus);
  EXPECT_EQ(shown, 1u);
  EXPECT_EQ(focus.index, 1u);
  EXPECT_EQ(focus.remembered, 1u);
  EXPECT_EQ(focus.zone, FocusZone::Grid);
}

// The result is 14% of the height held between 32 and 120: 200 would give 28 and is raised, 228
// would give 31.92 and is raised as well, and 900 would give 126 and is lowered.
TEST(Onboarding, TopSpaceIsFourteenPercentWithinItsBounds) {
  EXPECT_FLOAT_EQ(ui::onboarding::top_space(300), 42);
  EXPECT_FLOAT_EQ(ui::onboarding::top_space(200), 32);
  EXPECT_FLOAT_EQ(ui::onboarding::top_space(228), 32);
  EXPECT_FLOAT_EQ(ui::onboarding::top_space(900), 120);
  EXPECT_FLOAT_EQ(ui::onboarding::top_space(0), 32);
  const float between = ui::onboarding::top_space(401);  // 56.14
  // A multiple of 1/32 becomes a whole number when multiplied by 32, so rounding must not change
  // it. The tolerance below is one full grid step, since snapping moves the value off the exact
  // 56.14.
  EXPECT_FLOAT_EQ(between * 32, std::round(between * 32)) << "on a 1/32 px grid";
  EXPECT_NEAR(between, 56.14f, 1.0f / 32);
}

}  // namespace
