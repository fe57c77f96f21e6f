// The library screen on a real window: only visible cards ask the cover
// cache, a scroll target off screen scrolls in, a card's size, and what the
// filter chips add when clicked.

#include <SDL.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rom_manager/library.h"
#include "support/roms.h"
#include "support/temp_dir.h"
#include "ui/covers/cache.h"
#include "ui/covers/gl_textures.h"
#include "ui/framework/capture.h"
#include "ui/framework/panels.h"
#include "ui/gl_harness.h"
#include "ui/grid.h"
#include "ui/library_screen.h"
#include "ui/onboarding.h"
#include "ui/theme.h"

namespace {

namespace fs = std::filesystem;
using rom_manager::System;
using ui::framework::event_loop::Frame;
using ui::library::LibraryAction;
using Tag = LibraryAction::Tag;
using ui_test::run_script;
using ui_test::test_options;

rom_manager::Library games(const fs::path& dir, int count) {
  std::vector<rom_manager::RomEntry> list;
  for (int i = 0; i < count; ++i) {
    rom_manager::RomEntry entry;
    entry.id = "g" + std::to_string(i);
    entry.title = "Game " + std::to_string(i);
    entry.path = dir / (entry.id + ".nes");
    entry.system = i % 2 ? System::GameBoy : System::Nes;
    list.push_back(entry);
  }
  rom_manager::Library library;
  library.roms = list;
  return library;
}

struct Screen {
  rom_manager::Library library;
  std::optional<std::string> selected_id;
  std::string search;
  bool focus_search = false;
  ui::library::FocusState focus;
  std::optional<System> system_filter;
  bool favorites_only = false;
  ui::covers::CoverCache covers;

  Screen(const fs::path& dir, int count)
      : library(games(dir, count)), covers(ui::covers::CoverCache::create(dir)) {
    covers.set_downloads_enabled(false);
  }

  std::vector<LibraryAction> draw(Frame& f) {
    std::vector<LibraryAction> actions;
    const ui::covers::CoverPass pass = ui::covers::cover_pass(f);
    ui::framework::panels::central(f.main(), "library", [&] {
      ui::library::show(f.main(),
                        {library, true, favorites_only, system_filter, 1.0f, selected_id, search,
                         focus_search, focus, &covers, &pass},
                        actions);
    });
    return actions;
  }
};

TEST(LibraryScreen, OnlyVisibleCardsAskForACoverAndAFarTargetScrollsIn) {
  test_support::TempDir dir;
  Screen screen(dir.path(), 60);
  bool far_seen_before = true, far_seen_after = false;
  std::size_t asked_first_row = 0;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    screen.draw(f);
    const uint64_t n = f.frame_number();
    if (n == 3) {
      for (int i = 0; i < 2; ++i)
        if (screen.covers.state_of("g" + std::to_string(i)) != nullptr) ++asked_first_row;
      far_seen_before = screen.covers.state_of("g59") != nullptr;
      // The keyboard focus moves to the last card, far below the fold.
      screen.focus.zone = ui::library::FocusZone::Grid;
      screen.focus.index = 59;
      screen.selected_id = "g59";
      screen.focus.scroll_to_focus = true;
    }
    if (n == 30) {
      far_seen_after = screen.covers.state_of("g59") != nullptr;
      f.quit();
    }
  });
  EXPECT_EQ(asked_first_row, 2u) << "visible cards look up their cover";
  EXPECT_FALSE(far_seen_before) << "a card below the fold asks nothing of the cover cache";
  EXPECT_TRUE(far_seen_after) << "the focused card scrolled into view";
}

TEST(LibraryScreen, ACard200WideIs316High) {
  test_support::TempDir dir;
  rom_manager::Library library = games(dir.path(), 1);
  ImVec2 size;
  run_script(test_options(), [&](Frame& f) {
    ui::framework::panels::central(f.main(), "cards", [&] {
      std::vector<LibraryAction> actions;
      ui::grid::CardContext context;
      context.library = &library;
      ui::grid::show_card(f.main(), context, library.roms[0], 0, false, 200, actions);
      size = ImGui::GetItemRectSize();
    });
    f.quit();
  });
  EXPECT_FLOAT_EQ(size.x, 200);
  EXPECT_FLOAT_EQ(size.y, 316);
}

// Double-clicks a lone card and returns what it added: the first click's
// Select and Focus, then what the second press adds in its frame.
std::vector<std::vector<LibraryAction>> double_click_card(const rom_manager::Library& library) {
  std::vector<std::vector<LibraryAction>> frames;
  std::optional<ImVec2> centre;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    ui::framework::panels::central(f.main(), "cards", [&] {
      ui::grid::CardContext context;
      context.library = &library;
      std::vector<LibraryAction> added;
      ui::grid::show_card(f.main(), context, library.roms[0], 0, false, 200, added);
      if (!added.empty()) frames.push_back(added);
      const ImVec2 min = ImGui::GetItemRectMin();
      centre = ImVec2(min.x + 100, min.y + 120);
    });
    const uint64_t n = f.frame_number();
    if (n == 3 || n == 5) ui_test::push_click(f.main().id(), centre->x, centre->y);
    if (n == 10) f.quit();
  });
  return frames;
}

TEST(LibraryCard, ADoubleClickPlaysOnlyAGameThatCanStart) {
  const fs::path cores = CARTVALE_TEST_CORES_DIR;
  if (!fs::exists(cores / "gambatte_libretro.so")) GTEST_SKIP() << "no gambatte core";
  test_support::TempDir dir;
  // An installed core and the game's file: it can start.
  fs::create_directories(dir / "root" / "cores");
  fs::create_symlink(cores / "gambatte_libretro.so",
                     dir / "root" / "cores" / "gambatte_libretro.so");
  test_support::ScopedEnv root("CARTVALE_ROOT", (dir / "root").string());
  rom_manager::Library library = games(dir.path(), 1);
  rom_manager::RomEntry game = library.roms[0];
  game.system = System::GameBoy;
  game.path = dir / "ready.gb";
  test_support::write_file(game.path, test_support::roms::game_boy_battery_cart(
                                          test_support::roms::GameBoyCart::SaveRam));
  library.roms = std::vector{game};
  const auto ready = double_click_card(library);
  const LibraryAction select = LibraryAction::with_game(Tag::Select, game.id);
  const LibraryAction focus = LibraryAction::focus(0);
  const LibraryAction play = LibraryAction::with_game(Tag::Play, game.id);
  using Frames = std::vector<std::vector<LibraryAction>>;
  EXPECT_EQ(ready, (Frames{{select, focus}, {select, focus, play}}));

  // The same game without its file selects and focuses, never plays.
  game.path = dir / "gone.gb";
  library.roms = std::vector{game};
  EXPECT_EQ(double_click_card(library), (Frames{{select, focus}, {select, focus}}));
}

// Clicks one chip of the filter row (0 "All", 1 "Favorites", 2 and on the
// systems) and returns what the row added in that frame.
std::vector<LibraryAction> click_chip(std::size_t chip, bool favorites_only,
                                      std::optional<System> filter) {
  const std::vector<System> systems{System::Nes, System::GameBoy};
  std::vector<LibraryAction> clicked;
  std::optional<ImVec2> target;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    std::vector<LibraryAction> actions;
    ui::framework::panels::central(f.main(), "chips", [&] {
      // Where the chip lands: the widths of the chips before it and 16 px
      // between chips.
      const ImVec2 origin = ImGui::GetCursorScreenPos();
      ui::grid::show_collection_filters(f.main(), systems, favorites_only, filter, actions);
      float x = origin.x;
      const char* texts[] = {"All", "Favorites", "NES", "GB"};
      const bool selected[] = {!filter && !favorites_only, favorites_only, filter == System::Nes,
                               filter == System::GameBoy};
      for (std::size_t i = 0; i <= chip; ++i) {
        ImFont* font = ui::theme::font_for(
            selected[i] ? ui::theme::Family::Strong : ui::theme::Family::Proportional, 14.5f);
        const float w = font->CalcTextSizeA(14.5f, FLT_MAX, 0, texts[i]).x + (i >= 2 ? 18 : 2);
        if (i == chip) target = ImVec2(x + w / 2, origin.y + 17);
        x += w + 16;
      }
    });
    const uint64_t n = f.frame_number();
    // Pointer, press and release at once, so that no pointer motion from
    // elsewhere on the shared display comes between them.
    if (n == 3) ui_test::push_click(f.main().id(), target->x, target->y);
    clicked.insert(clicked.end(), actions.begin(), actions.end());
    if (n == 9) f.quit();
  });
  return clicked;
}

TEST(LibraryChips, EachChipAddsOnlyWhatChangesTheFilter) {
  const LibraryAction all_systems = LibraryAction::set_system_filter(std::nullopt);
  const LibraryAction favorites = LibraryAction::plain(Tag::ToggleFavoritesOnly);
  EXPECT_EQ(click_chip(0, false, System::Nes), std::vector{all_systems})
      << "\"All\" with only a system filter clears only that";
  EXPECT_EQ(click_chip(0, true, System::Nes), (std::vector{all_systems, favorites}));
  EXPECT_TRUE(click_chip(0, false, std::nullopt).empty()) << "nothing to clear";
  EXPECT_EQ(click_chip(1, false, std::nullopt), std::vector{favorites});
  EXPECT_EQ(click_chip(2, false, std::nullopt),
            std::vector{LibraryAction::set_system_filter(System::Nes)});
  EXPECT_TRUE(click_chip(2, false, System::Nes).empty()) << "the selected system chip";
  EXPECT_EQ(click_chip(3, false, System::Nes),
            std::vector{LibraryAction::set_system_filter(System::GameBoy)});
}

// The onboarding panel's button row is centred by the width it had in the
// frame before: in the first frame it starts at the centre line, from the
// next on the row sits centred under the plates.
TEST(Onboarding, TheButtonRowSettlesCentredFromTheSecondFrame) {
  namespace capture = ui::framework::capture;
  std::optional<capture::Image> first, settled;
  float row_width = 0;
  run_script(test_options(), [&](Frame& f) {
    f.request_repaint();
    ui::framework::panels::central(f.main(), "empty", [&] {
      ui::onboarding::show(f.main(), false);
      row_width = ImGui::GetStateStorage()->GetFloat(ImGui::GetID("##onboarding_row_width"), 0);
    });
    const uint64_t n = f.frame_number();
    if (n == 1) f.main().capture_frame([&](const capture::Image& i) { first = i; });
    if (n == 5) f.main().capture_frame([&](const capture::Image& i) { settled = i; });
    if (n == 6) f.quit();
  });
  ASSERT_TRUE(first && settled);
  const auto is = [](const capture::Pixel& p, ui::theme::Color c) {
    return p.r == c.r && p.g == c.g && p.b == c.b;
  };
  // The plates' centre: the left edge of the NES plate plus half the 412 px.
  const ui::theme::Color nes = ui::theme::Color::rgb(0xFF6B5E);
  int plates_left = -1, plates_top = -1;
  for (int y = 0; y < settled->height && plates_left < 0; ++y)
    for (int x = 0; x < settled->width; ++x)
      if (is(settled->at(x, y), nes)) {
        plates_left = x;
        plates_top = y;
        break;
      }
  ASSERT_GE(plates_left, 0);
  const float centre = static_cast<float>(plates_left) + 206;
  // The primary button's left edge: the first long run of its fill below
  // the plates and the title.
  const auto button_left = [&](const capture::Image& image) {
    const ui::theme::Color accent = ui::theme::palette().accent;
    for (int y = plates_top + 200; y < image.height; ++y) {
      int run = 0;
      for (int x = 0; x < image.width; ++x) {
        run = is(image.at(x, y), accent) ? run + 1 : 0;
        if (run == 40) return x - 39;
      }
    }
    return -1;
  };
  EXPECT_NEAR(button_left(*first), centre, 12) << "nothing is known of the row yet";
  ASSERT_GT(row_width, 100);
  EXPECT_NEAR(button_left(*settled), centre - row_width / 2, 12);
}

}  // namespace
