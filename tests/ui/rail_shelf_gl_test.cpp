// The command rail and the status shelf on a real window: "Add Games" only
// with games, and the Import folder's "Add" only for items it can import.

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <optional>

#include "rom_manager/inbox.h"
#include "ui/command_rail.h"
#include "ui/framework/capture.h"
#include "ui/framework/panels.h"
#include "ui/gl_harness.h"
#include "ui/status_shelf.h"
#include "ui/theme.h"

namespace {

using ui::framework::event_loop::Frame;
using ui_test::run_script;
using ui_test::test_options;

// Clicks where "Add Games" stands with games (left of the gear, 10 px
// between them) and returns what the rail reported.
std::optional<ui::command_rail::RailAction> click_add_games(bool with_games) {
  std::optional<ui::command_rail::RailAction> reported;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    ui::framework::panels::top(f.main(), "rail", ui::command_rail::HEIGHT, [&] {
      if (auto action = ui::command_rail::show(f.main(), with_games, false)) reported = action;
    });
    const float right_of_button = static_cast<float>(f.main().width()) - 16 - 32 - 10;
    if (f.frame_number() == 3) ui_test::push_click(f.main().id(), right_of_button - 20, 23);
    if (f.frame_number() == 9) f.quit();
  });
  return reported;
}

TEST(CommandRail, AddGamesIsOfferedOnlyWithGames) {
  EXPECT_EQ(click_add_games(true), ui::command_rail::RailAction::AddGames);
  EXPECT_EQ(click_add_games(false), std::nullopt) << "the onboarding panel offers it instead";
}

// Pixels of the primary button's fill on the shelf for an Import folder scan.
int primary_fill_on_shelf(const rom_manager::inbox::InboxScan& scan) {
  std::optional<ui::framework::capture::Image> image;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    ui::framework::panels::bottom(f.main(), "shelf", 48, [&] {
      ui::status_shelf::show(f.main(), std::nullopt, scan, std::nullopt, std::nullopt, false);
    });
    if (f.frame_number() == 3)
      f.main().capture_frame([&](const ui::framework::capture::Image& i) { image = i; });
    if (f.frame_number() == 4) f.quit();
  });
  if (!image) return -1;
  const ui::theme::Color accent = ui::theme::palette().accent;
  int n = 0;
  for (int y = image->height - 48; y < image->height; ++y)
    for (int x = 0; x < image->width; ++x) {
      const auto p = image->at(x, y);
      if (p.r == accent.r && p.g == accent.g && p.b == accent.b) ++n;
    }
  return n;
}

TEST(StatusShelf, TheImportFolderOffersAddOnlyForWhatItCanImport) {
  rom_manager::inbox::InboxScan importable;
  importable.new_items = 1;
  importable.bios = 2;
  importable.unrecognized = 3;
  importable.pending = 3;
  importable.total = 6;
  EXPECT_GT(primary_fill_on_shelf(importable), 200) << "\"Add\" beside \"Open Folder\"";

  rom_manager::inbox::InboxScan unsupported;
  unsupported.unrecognized = 3;
  unsupported.total = 3;
  // A few pixels of the same colour can turn up in smoothed text edges.
  EXPECT_LT(primary_fill_on_shelf(unsupported), 20) << "only \"Open Folder\"";
}

}  // namespace
