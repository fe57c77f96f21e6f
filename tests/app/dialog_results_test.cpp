// What the library dialogs' answers do to the collection and its files:
// deleting one game, clearing the collection, saving an edited game and
// retrying a failed save. The collection on disk stays as it was whenever the
// answer is refused or its save fails.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app_fixture.h"
#include "process/spawn.h"
#include "support/temp_dir.h"
#include "ui/covers/cache.h"

namespace {

namespace fs = std::filesystem;
using app::StatusKind;
using app_test::FakeClock;
using test_support::read_file;
using test_support::write_file;

// A game whose managed copy and save lie in the data directory's folders.
rom_manager::RomEntry managed_game(const fs::path& data, const std::string& id,
                                   const std::string& title) {
  // The id names both folders and both files: "a1" gives roms/a1/a1.nes and saves/a1/a1.srm. The
  // entry holds just the game's path, so the app has to find the save by itself.
  rom_manager::RomEntry game;
  game.id = id;
  game.title = title;
  game.path = data / "roms" / id / (id + ".nes");
  game.system = rom_manager::System::Nes;
  write_file(game.path, "NES\x1a");
  write_file(data / "saves" / id / (id + ".srm"), "battery");
  return game;
}

// A saved collection of two games and the app opened on it. The app is declared last and so is
// destroyed first, while its clock and folder still exist.
struct Collection {
  test_support::TempDir dir;
  FakeClock clock;
  std::unique_ptr<app::CartValeApp> app;

  // The order matters: the notice, the games and library.json must be on disk before make_app()
  // reads them. An empty worker is passed on as it is; tests that need an import to stay pending
  // give their own.
  explicit Collection(rom_manager::coordinator::WorkerBody worker = {}) {
    app_test::accept_notice(dir.path());
    rom_manager::Library library;
    library.roms = std::vector<rom_manager::RomEntry>{managed_game(dir.path(), "a1", "Mario"),
                                                      managed_game(dir.path(), "b2", "Zelda")};
    // The game that the tests delete is also the favorite, so a delete that forgets the favorites
    // list shows up.
    library.favorites = {"b2"};
    write_file(dir / "bios" / "scph5501.bin", "bios");
    library.bios_files = {dir / "bios" / "scph5501.bin"};
    // EXPECT and not ASSERT, because gtest's fatal checks return from the function and cannot be
    // used in a constructor.
    EXPECT_TRUE(library.save(dir.path()));
    app = app_test::make_app(dir.path(), clock, std::move(worker));
    EXPECT_EQ(app->library.roms.size(), 2u);
  }
  fs::path operator/(const std::string& name) const { return dir / name; }
  // Reads the file and not the app's memory, so the checks see what the next start would load.
  std::string saved() const { return read_file(dir / "library.json"); }
};

TEST(DeleteGame, ARefusedOrUnsavedDeleteKeepsTheGameAndItsFiles) {
  struct Case {
    const char* what;
    std::function<void(Collection&)> arrange;
    std::string status_start;
  };
  // Shared by all the cases and released at the end. The first case needs its import still
  // unfinished when the delete is asked for, or there would be nothing to refuse.
  app_test::HeldImports held;
  const Case cases[] = {
      {"an import is queued", [](Collection& c) { c.app->import_files({c / "new.nes"}); },
       "Wait for the import to finish before deleting a game."},
      {"a launch is pending",
       [](Collection& c) { c.app->queue_launch(c.app->library.roms[0], true); },
       "Wait for the game to finish opening or cancel it first."},
      {"the collection is read-only", [](Collection& c) { c.app->collection_writable = false; },
       "The collection is read-only. Nothing was deleted."},
      {"library.json cannot be written",
       [](Collection& c) {
         // Nothing can be renamed over a folder.
         fs::remove(c / "library.json");
         // A folder in the file's place makes the save fail even for root, which permission bits
         // would not stop.
         fs::create_directories(c / "library.json");
       },
       "Could not save library: "},
  };
  for (const Case& c : cases) {
    Collection collection(held.body());
    c.arrange(collection);
    // In the last case library.json is a folder with no text to read, so `before` stays empty and
    // the comparison at the end of the loop is skipped.
    const std::string before =
        fs::is_regular_file(collection / "library.json") ? collection.saved() : std::string();
    collection.app->delete_game("b2");
    auto& app = *collection.app;
    ASSERT_TRUE(app.status) << c.what;
    // Only the start is compared, since a failed save adds the system's own reason.
    EXPECT_TRUE(app.status->starts_with(c.status_start)) << c.what << ": " << *app.status;
    EXPECT_EQ(app.status_kind, StatusKind::Error) << c.what;
    EXPECT_EQ(app.library.roms.size(), 2u) << c.what;
    // The unsaved case needs this most: the game and its favorite mark must both still be in
    // memory after the save failed.
    EXPECT_EQ(app.library.favorites, std::vector<std::string>{"b2"}) << c.what;
    EXPECT_TRUE(fs::exists(collection / "roms/b2/b2.nes")) << c.what;
    EXPECT_TRUE(fs::exists(collection / "saves/b2/b2.srm")) << c.what;
    if (!before.empty()) EXPECT_EQ(collection.saved(), before) << c.what;
  }
  // The unsaved case says why, and that nothing went.
  Collection unsaved;
  fs::remove(unsaved / "library.json");
  fs::create_directories(unsaved / "library.json");
  unsaved.app->delete_game("b2");
  // Together with the prefix checked in the loop, this fixes both ends of the message and leaves
  // the reason between them free.
  EXPECT_TRUE(unsaved.app->status->ends_with(". Nothing was deleted.")) << *unsaved.app->status;
  held.release();
}

TEST(DeleteGame, TheCollectionIsSavedWithoutTheGameThenItsFilesGo) {
  Collection c;
  c.app->selected_id = "b2";
  // Asks the cache for the path instead of spelling it out, so the file lies exactly where the app
  // will look for it.
  const auto cover =
      ui::covers::CoverCache::cache_path(c.app->covers.cache_dir(), "libretro", "b2");
  ASSERT_TRUE(cover);
  write_file(*cover, "picture");
  c.app->delete_game("b2");
  EXPECT_EQ(c.app->status, "Deleted Zelda");
  EXPECT_EQ(c.app->status_kind, StatusKind::Info);
  ASSERT_EQ(c.app->library.roms.size(), 1u);
  EXPECT_TRUE(c.app->library.favorites.empty());
  // A selection left behind would name a game that is no longer in the list.
  EXPECT_FALSE(c.app->selected_id);
  // A plain text search for the id covers the entry, its path and the favorites list at once.
  EXPECT_EQ(c.saved().find("b2"), std::string::npos);
  EXPECT_FALSE(fs::exists(c / "roms/b2"));
  EXPECT_FALSE(fs::exists(c / "saves/b2"));
  EXPECT_FALSE(fs::exists(*cover));
  EXPECT_TRUE(fs::exists(c / "roms/a1/a1.nes")) << "the other game's files stay";
}

TEST(DeleteGame, FilesThatCannotBeRemovedAfterTheSaveAreReportedNotUndone) {
  Collection c;
  c.app->selected_id = "b2";
  // A save folder that is a link elsewhere is never deleted through.
  const fs::path elsewhere = c / "elsewhere";
  // The target lies inside the test's own folder, and the file in it shows whether the delete
  // followed the link.
  fs::create_directories(elsewhere);
  write_file(elsewhere / "keep.srm", "user's");
  // The real save folder has to go first, because a link cannot be created over something that
  // exists.
  fs::remove_all(c / "saves/b2");
  fs::create_directory_symlink(elsewhere, c / "saves/b2");

  c.app->delete_game("b2");
  ASSERT_TRUE(c.app->status);
  EXPECT_TRUE(c.app->status->starts_with("Removed Zelda, but could not delete its files: "))
      << *c.app->status;
  EXPECT_EQ(c.app->status_kind, StatusKind::Error);
  // The collection was saved before the files were tried, so the game stays gone although its
  // files could not all be removed.
  ASSERT_EQ(c.app->library.roms.size(), 1u);
  EXPECT_EQ(c.app->library.roms[0].id, "a1");
  EXPECT_TRUE(c.app->library.favorites.empty());
  EXPECT_FALSE(c.app->selected_id);
  EXPECT_EQ(c.saved().find("b2"), std::string::npos) << "saved without the game";
  EXPECT_TRUE(fs::exists(elsewhere / "keep.srm"));
}

// Makes a file undeletable even for root, while it lives; undone on exit so
// the temporary folder can go.
class Immutable {
 public:
  // Setting the flag takes a privilege and a file system that knows it. If chattr cannot be
  // started or ends with anything but 0, set() is false and the test has to skip.
  explicit Immutable(fs::path file) : file_(std::move(file)) {
    auto ran = process::run_and_wait({"chattr", "+i", file_.string()});
    set_ = ran && *ran == 0;
  }
  ~Immutable() {
    // Clears the flag only where this object set it. The result is dropped, as a destructor has
    // nobody to report it to.
    if (set_) (void)process::run_and_wait({"chattr", "-i", file_.string()});
  }
  bool set() const { return set_; }

 private:
  fs::path file_;
  bool set_ = false;
};

TEST(ClearLibrary, KeepsTheBiosListResetsTheScreenAndCountsGamesWhoseFilesStay) {
  Collection c;
  // Leaves the collection with one game, so the count in the message can only be 1 and can only
  // mean b2.
  fs::remove_all(c / "roms/a1");
  fs::remove_all(c / "saves/a1");
  // The new list is built with its copy of the entry before the old one is replaced, so reading
  // roms[1] here is sound.
  c.app->library.roms = std::vector<rom_manager::RomEntry>{c.app->library.roms[1]};
  c.app->selected_id = "b2";
  // Search, filters and selection all start away from their defaults; otherwise a reset that did
  // nothing would pass.
  c.app->search = "zel";
  c.app->favorites_only = true;
  c.app->system_filter = rom_manager::System::Nes;
  // Declared after the collection and so destroyed before it: the flag is lifted by the time the
  // temporary folder is removed.
  const Immutable stuck(c / "saves/b2/b2.srm");
  if (!stuck.set()) GTEST_SKIP() << "no immutable files on this file system";

  c.app->clear_library();
  // The number counts games and not files. One save file that stays behind makes b2 count once.
  EXPECT_EQ(c.app->status, "Library cleared, but some files remain for 1 games.");
  EXPECT_EQ(c.app->status_kind, StatusKind::Error);
  EXPECT_TRUE(c.app->library.roms.empty());
  EXPECT_TRUE(c.app->library.favorites.empty());
  EXPECT_EQ(c.app->library.bios_files, std::vector<fs::path>{c / "bios/scph5501.bin"});
  const std::string saved = c.saved();
  // The saved file must have lost the game and kept the BIOS entry, as the list in memory does.
  EXPECT_EQ(saved.find("b2"), std::string::npos);
  EXPECT_NE(saved.find("scph5501.bin"), std::string::npos);
  EXPECT_FALSE(c.app->selected_id);
  EXPECT_TRUE(c.app->search.empty());
  EXPECT_FALSE(c.app->favorites_only);
  EXPECT_FALSE(c.app->system_filter);
  const std::string settings = read_file(c / "settings.json");
  EXPECT_NE(settings.find("\"favorites_only\": false"), std::string::npos) << settings;
  // An empty system filter is left out of the settings, while favorites_only is written as false.
  EXPECT_EQ(settings.find("system_filter"), std::string::npos) << settings;
}

TEST(ClearLibrary, NothingGoesWhenRefusedOrWhenAGamesFoldersAreUnsafe) {
  {
    Collection c;
    c.app->collection_writable = false;
    const std::string before = c.saved();
    c.app->clear_library();
    EXPECT_EQ(c.app->library.roms.size(), 2u);
    EXPECT_EQ(c.saved(), before);
    EXPECT_TRUE(fs::exists(c / "roms/a1/a1.nes"));
  }
  {
    Collection c;
    const fs::path elsewhere = c / "elsewhere";
    fs::create_directories(elsewhere);
    fs::remove_all(c / "saves/b2");
    // The bad folder belongs to the second game. If folders were checked and deleted one game at a
    // time, the first game's files would be gone before this one was reached.
    fs::create_directory_symlink(elsewhere, c / "saves/b2");
    const std::string before = c.saved();
    c.app->clear_library();
    ASSERT_TRUE(c.app->status);
    // The refusal comes from the check before any delete, so the saved file and both games must be
    // as they were.
    EXPECT_TRUE(c.app->status->starts_with("Could not check game folders: ")) << *c.app->status;
    EXPECT_TRUE(c.app->status->ends_with(". Nothing was deleted.")) << *c.app->status;
    EXPECT_EQ(c.app->library.roms.size(), 2u);
    EXPECT_EQ(c.saved(), before);
    EXPECT_TRUE(fs::exists(c / "roms/a1/a1.nes")) << "the first game's files were checked, kept";
  }
}

TEST(EditGame, SavesTheTrimmedNameAndSystemOnlyForAKnownGameAndAName) {
  struct Case {
    const char* what;
    app::EditGameDraft draft;
    std::string title;
    rom_manager::System system;
    // Empty when the answer is dropped without a word: the app then shows no status at all.
    std::optional<std::string> status;
  };
  const Case cases[] = {
      {"a name with spaces around it",
       {"b2", "  Zelda DX  ", rom_manager::System::GameBoy},
       "Zelda DX",
       rom_manager::System::GameBoy,
       "Updated Zelda DX · Game Boy"},
      {"the name alone",
       {"b2", "Zelda DX", rom_manager::System::Nes},
       "Zelda DX",
       rom_manager::System::Nes,
       "Updated Zelda DX · NES"},
      {"only spaces",
       {"b2", "   \t", rom_manager::System::GameBoy},
       "Zelda",
       rom_manager::System::Nes,
       std::nullopt},
      {"no system",
       {"b2", "Zelda DX", rom_manager::System::Unknown},
       "Zelda",
       rom_manager::System::Nes,
       std::nullopt},
      {"a game that went",
       {"gone", "Zelda DX", rom_manager::System::GameBoy},
       "Zelda",
       rom_manager::System::Nes,
       std::nullopt},
  };
  for (const Case& c : cases) {
    Collection collection;
    auto& app = *collection.app;
    const std::string before = collection.saved();
    // A cover downloaded for the game's system.
    const auto cover = ui::covers::CoverCache::cache_path(app.covers.cache_dir(), "libretro", "b2");
    ASSERT_TRUE(cover);
    write_file(*cover, "picture");
    app.edit_draft = c.draft;
    app.save_edit_draft();
    // The cover was fetched for a system, so a change to Game Boy removes it, while a new name
    // alone or a refused draft leaves it. roms[1] is b2, the second game the fixture saved.
    EXPECT_EQ(fs::exists(*cover), app.library.roms[1].system == rom_manager::System::Nes)
        << c.what << ": the cover goes only with the system";
    // The draft is closed in every case, also when nothing was saved.
    EXPECT_FALSE(app.edit_draft) << c.what;
    EXPECT_EQ(app.library.roms[1].title, c.title) << c.what;
    EXPECT_EQ(app.library.roms[1].system, c.system) << c.what;
    EXPECT_EQ(app.status, c.status) << c.what;
    if (c.status) {
      EXPECT_EQ(app.status_kind, StatusKind::Info);
      EXPECT_NE(collection.saved().find("\"title\": \"Zelda DX\""), std::string::npos);
    } else {
      // A refused draft must not touch the file, not even to write the same collection in another
      // form.
      EXPECT_EQ(collection.saved(), before) << c.what;
    }
  }
}

TEST(CollectionUnsaved, RetryKeepsTheNewErrorUntilASaveSucceeds) {
  Collection c;
  fs::remove(c / "library.json");
  fs::create_directories(c / "library.json");
  // Puts the app in the failed state that retry starts from: the write error is set and the
  // collection lives in memory alone.
  c.app->persist_library();
  ASSERT_TRUE(c.app->library_write_error);
  // As if the user had closed the dialog, so the check after the retry can see it come back.
  c.app->write_error_dismissed = true;

  c.app->retry_library_save();
  ASSERT_TRUE(c.app->library_write_error);
  EXPECT_FALSE(c.app->write_error_dismissed) << "the dialog shows again";
  EXPECT_EQ(c.app->status, c.app->library_write_error);
  EXPECT_EQ(c.app->status_kind, StatusKind::Error);

  // The folder is empty, so a plain remove is enough, and the next save can put a file in its
  // place.
  fs::remove(c / "library.json");
  c.app->retry_library_save();
  EXPECT_FALSE(c.app->library_write_error);
  EXPECT_EQ(c.app->status, "Collection saved");
  EXPECT_EQ(c.app->status_kind, StatusKind::Success);
  // The games kept in memory through both failures reach the disk at last.
  EXPECT_NE(c.saved().find("Zelda"), std::string::npos);
}

}  // namespace

namespace {

TEST(ClassifyAnswer, AChosenSystemImportsTheFirstFolderAtOnceAndSkipDropsTheNext) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  // The queue is filled by hand below, so no scan has to come first, but the file must exist for
  // the import to take it.
  write_file(dir / "odd/Blue Lagoon.bin", std::string(16 * 1024, '\x42'));
  rom_manager::import::UnresolvedImport first;
  first.label = "odd";
  first.files = {dir / "odd/Blue Lagoon.bin"};
  first.display_names = {"Blue Lagoon.bin"};
  first.file_count = 1;
  // Both folders list the same file and differ in their label, which is how the test tells which
  // one is left.
  rom_manager::import::UnresolvedImport second = first;
  second.label = "other";
  app->classify_queue = std::vector{first, second};

  // Works on the front of the queue and finishes before it returns: the game, the status and the
  // saved file are checked without running a frame.
  app->import_classified(rom_manager::System::Atari2600);
  ASSERT_EQ(app->library.roms.size(), 1u);
  EXPECT_EQ(app->library.roms[0].title, "Blue Lagoon");
  EXPECT_EQ(app->library.roms[0].system, rom_manager::System::Atari2600);
  // Takes the expected text from the summary itself, so a change to its wording does not break
  // this test.
  rom_manager::import::ImportSummary one;
  one.games = 1;
  EXPECT_EQ(app->status, one.message());
  EXPECT_EQ(app->status_kind, StatusKind::Info);
  EXPECT_NE(read_file(dir / "library.json").find("Atari2600"), std::string::npos);
  ASSERT_TRUE(app->classify_queue);
  ASSERT_EQ(app->classify_queue->size(), 1u);
  EXPECT_EQ(app->classify_queue->front().label, "other");

  app->skip_classified_folder();
  // The queue goes back to an empty optional and not to an empty list, so its presence alone means
  // that a folder is waiting.
  EXPECT_FALSE(app->classify_queue) << "no empty queue is kept";
}

}  // namespace
