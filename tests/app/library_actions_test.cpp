// The library commands on the application object, the clear-library checks
// and deleting one game's files on real folders.

#include <gtest/gtest.h>

#include <filesystem>

#include "app/app.h"
#include "app_fixture.h"
#include "settings/settings.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::StatusKind;
using app_test::FakeClock;
using LibraryAction = ui::library::LibraryAction;
using Tag = LibraryAction::Tag;
using test_support::write_file;

// Sends commands to an application object built over a temporary folder and reads the outcome from
// its public fields or from the files it saves there. The LibraryCommands tests fill the library
// by hand, so selection, focus and counts start as the application left them and each test sets
// those it depends on. The DeleteGameFiles tests need no application: they lay out a data folder,
// call the static delete_game_files with an entry made here, and check which paths remain.
rom_manager::RomEntry game(std::string id, std::string title, fs::path path,
                           rom_manager::System system = rom_manager::System::Nes) {
  rom_manager::RomEntry entry;
  entry.id = std::move(id);
  entry.title = std::move(title);
  entry.path = std::move(path);
  entry.system = system;
  return entry;
}

// Members are destroyed in reverse order, so the application goes before the clock and the folder
// it was made with.
struct LibraryCommands : ::testing::Test {
  test_support::TempDir dir;
  FakeClock clock;
  std::unique_ptr<app::CartValeApp> app;

  void SetUp() override {
    app_test::accept_notice(dir.path());
    app = app_test::make_app(dir.path(), clock);
    std::vector<rom_manager::RomEntry> games;
    for (int i = 0; i < 12; ++i) {
      const fs::path file = dir / ("g" + std::to_string(i) + ".nes");
      write_file(file, "NES\x1a");
      // Pairs g0 with "Game A" and g11 with "Game L", so title order matches number order, whereas
      // sorting the ids as text would put g10 before g2.
      games.push_back(game("g" + std::to_string(i), "Game " + std::string(1, char('A' + i)), file));
    }
    // Assigning the list directly leaves focus.count at zero, which the focus test relies on.
    app->library.roms = games;
  }
};

TEST_F(LibraryCommands, PlayWaitsForTheNoticeAndIgnoresUnknownGames) {
  app->legal_acknowledged = false;
  app->apply_library_action(LibraryAction::with_game(Tag::Play, "g3"));
  EXPECT_FALSE(app->pending_launch);
  app->legal_acknowledged = true;
  // The refused cases come before the accepted one, since a launch left pending would hide a wrong
  // acceptance.
  app->apply_library_action(LibraryAction::with_game(Tag::Play, "nope"));
  EXPECT_FALSE(app->pending_launch);
  app->apply_library_action(LibraryAction::with_game(Tag::Play, "g3"));
  ASSERT_TRUE(app->pending_launch);
  EXPECT_EQ(app->pending_launch->entry.id, "g3");
  EXPECT_TRUE(app->pending_launch->resume);
}

TEST_F(LibraryCommands, FocusIsClampedToTheGamesShownAndNeedsSomeShown) {
  // With a count of zero there is no valid index to clamp to, so the request leaves the zone
  // alone.
  app->apply_library_action(LibraryAction::focus(50));
  EXPECT_EQ(app->focus.zone, ui::library::FocusZone::DockPrimary) << "no games counted yet";
  app->focus.count = 12;
  // Index 50 is clamped to count - 1, here 11, and remembered takes the clamped value too.
  app->apply_library_action(LibraryAction::focus(50));
  EXPECT_EQ(app->focus.zone, ui::library::FocusZone::Grid);
  EXPECT_EQ(app->focus.index, 11u);
  EXPECT_EQ(app->focus.remembered, 11u);
}

TEST_F(LibraryCommands, FavouritesOnlyMovesTheSelectionOrClearsItAndTheGridFocus) {
  // g7 is listed first on purpose: the selection must land on g2, "Game C", which is shown before
  // "Game H", and g5 is no favourite, so it cannot stay selected.
  app->library.favorites = {"g7", "g2"};
  app->selected_id = "g5";
  app->apply_library_action(LibraryAction::plain(Tag::ToggleFavoritesOnly));
  EXPECT_TRUE(app->favorites_only);
  EXPECT_EQ(app->selected_id, "g2") << "the first favourite in display order";
  EXPECT_TRUE(settings::SettingsStore::load(dir / "settings.json")->favorites_only);

  // This toggle turns the filter off, so that the next one turns it on with no favourites left to
  // show.
  app->apply_library_action(LibraryAction::plain(Tag::ToggleFavoritesOnly));
  app->library.favorites.clear();
  app->focus.zone = ui::library::FocusZone::Grid;
  app->focus.index = 4;
  app->focus.count = 12;
  app->apply_library_action(LibraryAction::plain(Tag::ToggleFavoritesOnly));
  EXPECT_FALSE(app->selected_id);
  EXPECT_EQ(app->focus.zone, ui::library::FocusZone::DockPrimary);
  EXPECT_EQ(app->focus.count, 0u);
}

TEST_F(LibraryCommands, SystemFilterSelectionAndEditFollowTheTable) {
  app->library.roms = {game("a", "Alpha", dir / "g0.nes"),
                       game("b", "Beta", dir / "g1.nes", rom_manager::System::GameBoy)};
  app->selected_id = "a";
  app->apply_library_action(LibraryAction::set_system_filter(rom_manager::System::GameBoy));
  EXPECT_EQ(app->system_filter, rom_manager::System::GameBoy);
  EXPECT_EQ(app->selected_id, "b");
  EXPECT_EQ(settings::SettingsStore::load(dir / "settings.json")->system_filter,
            rom_manager::System::GameBoy);

  app->apply_library_action(LibraryAction::with_game(Tag::Edit, "missing"));
  EXPECT_FALSE(app->edit_draft);
  // Game a is hidden by the Game Boy filter at this point, yet Edit finds it: the lookup covers
  // the whole library, not just the games shown.
  app->apply_library_action(LibraryAction::with_game(Tag::Edit, "a"));
  ASSERT_TRUE(app->edit_draft);
  EXPECT_EQ(app->edit_draft->name, "Alpha");
  EXPECT_EQ(app->edit_draft->system, rom_manager::System::Nes);

  app->apply_library_action(LibraryAction::with_game(Tag::Delete, "b"));
  EXPECT_EQ(app->delete_confirm, "b");
  app->apply_library_action(LibraryAction::with_game(Tag::ToggleFavorite, "b"));
  EXPECT_EQ(app->library.favorites, std::vector<std::string>{"b"});
  EXPECT_TRUE(fs::exists(dir / "library.json")) << "a favourite is saved at once";
}

// Each obstacle is set alone and undone before the next, so the refusal can only come from that
// one. The check also writes the status line.
TEST_F(LibraryCommands, ClearingTheLibraryIsRefusedForEachReasonInOrder) {
  app->collection_writable = false;
  EXPECT_FALSE(app->can_clear_library());
  EXPECT_EQ(app->status, "Resolve the library error before removing games.");
  app->collection_writable = true;

  app->startup_play = true;
  EXPECT_FALSE(app->can_clear_library());
  EXPECT_EQ(app->status, "Finish importing and close any running game first.");
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  app->startup_play = false;

  app->import_coordinator.queue(rom_manager::coordinator::Request::inbox());
  EXPECT_FALSE(app->can_clear_library());
  app->import_coordinator.cancel();

  EXPECT_TRUE(app->can_clear_library());
  // An empty library is refused as well, but as information rather than an error.
  app->library.roms = {};
  EXPECT_FALSE(app->can_clear_library());
  EXPECT_EQ(app->status, "The library is already empty.");
  EXPECT_EQ(app->status_kind, StatusKind::Info);
}

// data is built from dir, so dir must stay declared first.
struct DeleteGameFiles : ::testing::Test {
  test_support::TempDir dir;
  fs::path data = dir / "data";
};

TEST_F(DeleteGameFiles, TheManagedCopyAndTheGamesFoldersGo) {
  write_file(data / "roms/abc/game.nes", "x");
  write_file(data / "states/abc/game.resume", "x");
  write_file(data / "saves/abc/game.srm", "x");
  ASSERT_TRUE(app::CartValeApp::delete_game_files(data, game("abc", "G", data / "roms/abc/game.nes")));
  EXPECT_FALSE(fs::exists(data / "roms/abc"));
  EXPECT_FALSE(fs::exists(data / "states/abc"));
  EXPECT_FALSE(fs::exists(data / "saves/abc"));
}

// The entry's path lies outside the data folder, so the file is kept, while the states folder is
// still found by the game's id.
TEST_F(DeleteGameFiles, TheUsersOwnFileStaysAndNoSavesFolderIsFine) {
  write_file(dir / "mine/game.nes", "x");
  write_file(data / "states/abc/game.resume", "x");
  ASSERT_TRUE(app::CartValeApp::delete_game_files(data, game("abc", "G", dir / "mine/game.nes")));
  EXPECT_TRUE(fs::exists(dir / "mine/game.nes"));
  EXPECT_FALSE(fs::exists(data / "states/abc"));
}

// Removing game.nes empties set, and removing set empties batch, so both go; imports still holds
// other.nes.
TEST_F(DeleteGameFiles, AnUnpackedCopyGoesWithItsEmptiedFolders) {
  write_file(data / "imports/batch/set/game.nes", "x");
  write_file(data / "imports/other.nes", "x");
  ASSERT_TRUE(app::CartValeApp::delete_game_files(
      data, game("abc", "G", data / "imports/batch/set/game.nes")));
  EXPECT_FALSE(fs::exists(data / "imports/batch"));
  EXPECT_TRUE(fs::exists(data / "imports/other.nes"));
}

TEST_F(DeleteGameFiles, LinksAreRemovedNeverFollowed) {
  write_file(dir / "outside/keep.srm", "x");
  fs::create_directories(data / "saves/abc");
  fs::create_symlink(dir / "outside/keep.srm", data / "saves/abc/link.srm");
  // mine.nes was never created, so a game file that is already missing does not make the deletion
  // fail.
  ASSERT_TRUE(app::CartValeApp::delete_game_files(data, game("abc", "G", dir / "mine.nes")));
  EXPECT_TRUE(fs::exists(dir / "outside/keep.srm"));
  EXPECT_FALSE(fs::exists(data / "saves/abc"));

  // A roms/<id> that is a link fails the safety check: nothing is deleted.
  write_file(dir / "elsewhere/game.nes", "x");
  // This file shows that the check comes before any deletion: if states were cleared first, it
  // would be gone despite the refusal.
  write_file(data / "states/xyz/a.resume", "x");
  fs::create_directories(data / "roms");
  fs::create_directory_symlink(dir / "elsewhere", data / "roms/xyz");
  EXPECT_FALSE(app::CartValeApp::delete_game_files(data, game("xyz", "G", data / "roms/xyz/game.nes")));
  EXPECT_TRUE(fs::exists(dir / "elsewhere/game.nes"));
  EXPECT_TRUE(fs::exists(data / "states/xyz/a.resume"));
}

}  // namespace
