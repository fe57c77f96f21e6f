// The application object built on real files, its status line, and the
// saves the frame shares: collection, filters and the cover-art choice.

#include "app/app.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app_fixture.h"
#include "settings/settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using app::StatusKind;
using app_test::FakeClock;
using test_support::read_file;
using test_support::write_file;

// Files set aside get a suffix the tests do not know in advance, so they are found by the start of
// their name. The order of the result is unspecified; callers check the size before they use an
// element.
std::vector<fs::path> siblings_named(const fs::path& dir, std::string_view prefix) {
  std::vector<fs::path> found;
  for (const auto& e : fs::directory_iterator(dir))
    if (e.path().filename().string().starts_with(prefix)) found.push_back(e.path());
  return found;
}

TEST(AppConstruction, NoCollectionFileGivesAnEmptyWritableCollectionAndNoStatus) {
  test_support::TempDir dir;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  EXPECT_TRUE(app->library.roms.empty());
  EXPECT_TRUE(app->collection_writable);
  EXPECT_FALSE(app->status);
  EXPECT_EQ(app->settings_path, dir / "settings.json");
  EXPECT_EQ(app->play_viewport_path, dir / "play_viewport.json");
  EXPECT_FALSE(app->legal_acknowledged);
  EXPECT_EQ(app->collection_zoom, 0.67f);
  // Exact equality works because the fake clock stands still until a test advances it.
  EXPECT_EQ(app->status_at, clock.at);
  EXPECT_EQ(app->focus, ui::library::FocusState{});
  EXPECT_EQ(app->library_pad_buttons, 0);
  EXPECT_FALSE(fs::exists(dir / "library.json")) << "nothing is written at start-up";
}

// The JSON is well formed; one bad ID is enough to turn down the whole file.
TEST(AppConstruction, AnInvalidGameIdSetsTheFileAsideAndKeepsTheCollectionWritable) {
  test_support::TempDir dir;
  write_file(dir / "library.json",
             R"({"roms": [{"id": "a b", "title": "T", "path": "x.nes", "system": "Nes"}],
                 "bios_files": []})");
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  EXPECT_TRUE(app->library.roms.empty());
  EXPECT_TRUE(app->collection_writable);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  EXPECT_NE(app->status->find("Could not load library: invalid game ID. The old file is kept as"),
            std::string::npos)
      << *app->status;
  EXPECT_FALSE(fs::exists(dir / "library.json"));
  EXPECT_EQ(siblings_named(dir.path(), "library.json.damaged-").size(), 1u);
  // The rejected file has already been moved away, so this save overwrites nothing that could
  // still be recovered.
  app->persist_library();
  EXPECT_FALSE(app->library_write_error) << "the empty collection can be saved again";
}

// There is a single status slot, so the settings sentence is appended to the collection's error
// instead of replacing it.
TEST(AppConstruction, DamagedCollectionAndSettingsGiveOneErrorWithBothSentences) {
  test_support::TempDir dir;
  write_file(dir / "library.json", "{ not json");
  write_file(dir / "settings.json", "{\"legal_acknowledged\": true, \"legal_acknowledged\": true}");
  FakeClock clock;
  // Has to exist before make_app(), since the settings line is logged during construction.
  test_support::LogCapture log;
  auto app = app_test::make_app(dir.path(), clock);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  const auto aside = siblings_named(dir.path(), "settings.json.damaged-");
  ASSERT_EQ(aside.size(), 1u);
  // Begins with the space that joins it to the collection's sentence.
  const std::string settings_sentence =
      " The settings file was damaged, so the settings are back to their defaults. The old file "
      "is kept as " +
      aside[0].string() + ".";
  ASSERT_GT(app->status->size(), settings_sentence.size());
  EXPECT_TRUE(app->status->starts_with("Could not load library: "));
  EXPECT_TRUE(app->status->ends_with("your games and saves are still on disk." + settings_sentence))
      << *app->status;
  // The damaged file did say true, twice, but nothing from it is taken over.
  EXPECT_FALSE(app->legal_acknowledged) << "the defaults are used";
  EXPECT_TRUE(log.contains("settings " + (dir / "settings.json").string() + ": duplicate field"));
}

// Unlike damaged content, a failed read gets its own wording and leaves the path as it is.
TEST(AppConstruction, AnUnreadableSettingsFileKeepsItAndUsesTheDefaults) {
  test_support::TempDir dir;
  fs::create_directories(dir / "settings.json");  // a folder cannot be read as a file
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  EXPECT_TRUE(app->status->starts_with("Could not read the settings: ")) << *app->status;
  EXPECT_TRUE(app->status->ends_with(". The defaults are used.")) << *app->status;
  EXPECT_TRUE(fs::is_directory(dir / "settings.json")) << "only a file that does not parse moves";
}

TEST(AppConstruction, SettingsFillTheCopiesAndCoverDownloadsNeedBothFlags) {
  struct Case {
    bool accepted, opt_in, downloads;
  } cases[] = {{false, false, false}, {false, true, false}, {true, false, false}, {true, true, true}};
  for (const Case& c : cases) {
    test_support::TempDir dir;
    settings::AppSettings values;
    values.legal_acknowledged = c.accepted;
    values.cover_art_opt_in = c.opt_in;
    values.automatic_updates = true;
    values.favorites_only = true;
    values.system_filter = rom_manager::System::Snes;
    // Differs from the 0.67 that a start without settings gives, so a value that was not copied
    // would show.
    values.collection_zoom = 1.0f;
    ASSERT_TRUE(settings::SettingsStore::save(dir / "settings.json", values));
    FakeClock clock;
    auto app = app_test::make_app(dir.path(), clock);
    EXPECT_EQ(app->legal_acknowledged, c.accepted);
    EXPECT_EQ(app->cover_art_opt_in, c.opt_in);
    // On failure the two flags are printed as digits: "10" is accepted without the opt-in.
    EXPECT_EQ(app->covers.downloads_enabled(), c.downloads) << c.accepted << c.opt_in;
    EXPECT_TRUE(app->updates.automatic);
    // Due at once but not started: start_check() would have moved this time on by the check
    // interval.
    EXPECT_EQ(app->updates.next_check, clock.at);
    EXPECT_TRUE(app->favorites_only);
    EXPECT_EQ(app->system_filter, rom_manager::System::Snes);
    EXPECT_EQ(app->collection_zoom, 1.0f);
    EXPECT_FALSE(app->status);
  }
}

// tick_status() returns how long until the status expires, or none when there is nothing to wait
// for. With the stamp at 0 the readings are 8000 ms, then 100 ms at 7.9 s, and at exactly 8.0 s
// the status is cleared. The second pass begins with the clock already at 8 s and still reads 8000
// ms, so set_status() must stamp afresh.
TEST(AppStatus, InfoAndSuccessExpireAtEightSecondsAndErrorsStay) {
  test_support::TempDir dir;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  for (StatusKind kind : {StatusKind::Info, StatusKind::Success}) {
    app->set_status(kind, "Imported ROM");
    EXPECT_EQ(app->tick_status(), 8000ms) << "one repaint, when it is due";
    clock.advance(7900ms);
    EXPECT_EQ(app->tick_status(), 100ms);
    EXPECT_TRUE(app->status) << "shown at 7.9 s";
    clock.advance(100ms);
    EXPECT_EQ(app->tick_status(), std::nullopt);
    EXPECT_FALSE(app->status) << "gone at 8.0 s";
  }
  app->set_status(StatusKind::Error, "Could not save library: disk full");
  clock.advance(3600s);
  // None here means that no repaint is needed, not that the status has gone.
  EXPECT_EQ(app->tick_status(), std::nullopt);
  EXPECT_EQ(app->status, "Could not save library: disk full");

  // A clock reading earlier than the stamp counts as no time passed.
  app->set_status(StatusKind::Info, "x");
  clock.advance(-5s);
  // Without the clamp the remaining time would come out as 8 s plus 5 s, 13000 ms.
  EXPECT_EQ(app->tick_status(), 8000ms);
}

TEST(AppStatus, TheGamesNoticeBecomesAnErrorStatus) {
  test_support::TempDir dir;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->set_status(StatusKind::Success, "older");
  app->session.notice = "The resume point could not be used.";
  // Longer than the 8 s that "older" lives, so the same tick meets an expired status and a waiting
  // notice; the notice must win and take the current time as its stamp.
  clock.advance(20s);
  EXPECT_EQ(app->tick_status(), std::nullopt);
  EXPECT_EQ(app->status, "The resume point could not be used.");
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  EXPECT_EQ(app->status_at, clock.at);
  // The notice is taken out of the session, so later ticks do not raise it again.
  EXPECT_FALSE(app->session.notice);
}

TEST(AppCommands, AFailedCollectionSaveArmsTheDialogAndTheNextSuccessClearsIt) {
  test_support::TempDir dir;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  fs::create_directories(dir / "library.json");  // nothing can be renamed over a folder
  // Set beforehand so that the check below proves the failure resets it; a dialog dismissed
  // earlier has to come back for a new error.
  app->write_error_dismissed = true;
  app->persist_library();
  ASSERT_TRUE(app->library_write_error);
  EXPECT_TRUE(app->library_write_error->starts_with("Could not save library: "));
  EXPECT_EQ(app->status, app->library_write_error);
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  EXPECT_FALSE(app->write_error_dismissed);

  fs::remove(dir / "library.json");
  // The failure left this false, so it is set again to show that a successful save clears it too.
  app->write_error_dismissed = true;
  app->persist_library();
  EXPECT_FALSE(app->library_write_error);
  EXPECT_FALSE(app->write_error_dismissed);
  EXPECT_TRUE(fs::is_regular_file(dir / "library.json"));
}

// The refusal is reported through the same field as a disk error, though no write is attempted.
TEST(AppCommands, AReadOnlyCollectionIsNeverWritten) {
  test_support::TempDir dir;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->collection_writable = false;
  app->persist_library();
  EXPECT_EQ(app->library_write_error, "Could not save library: the collection is read-only");
  EXPECT_FALSE(fs::exists(dir / "library.json"));
}

TEST(AppCommands, FiltersAreWrittenIntoTheCurrentFileAndFailuresOnlyLogged) {
  test_support::TempDir dir;
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  // Written by someone else since start-up: kept.
  write_file(dir / "settings.json", "{\"legal_acknowledged\": true, \"automatic_updates\": true}");
  app->favorites_only = true;
  app->system_filter = rom_manager::System::GameBoy;
  app->persist_collection_filters();
  auto saved = settings::SettingsStore::load(dir / "settings.json");
  ASSERT_TRUE(saved);
  EXPECT_TRUE(saved->favorites_only);
  EXPECT_EQ(saved->system_filter, rom_manager::System::GameBoy);
  // The app started before this flag was in the file. Saving from its start-up values would have
  // lost it, so the save has to read the file again and change just the filters.
  EXPECT_TRUE(saved->automatic_updates);

  fs::remove(dir / "settings.json");
  fs::create_directories(dir / "settings.json");
  test_support::LogCapture log;
  // A failed filter save leaves the status alone, unlike a failed collection save, and the filter
  // chosen stays in effect in memory.
  app->persist_collection_filters();
  EXPECT_TRUE(log.contains("failed to save collection filters: "));
  EXPECT_FALSE(app->status);
  EXPECT_TRUE(app->favorites_only);
}

// Downloads need both the opt-in and the accepted notice. The choice is stored while the notice is
// still open, and accepting re-evaluates the pair, so the order in which the two arrive does not
// matter.
TEST(AppCommands, CoverArtChoiceIsStoredAtOnceButDownloadsWaitForTheNotice) {
  test_support::TempDir dir;
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  app->set_artwork_downloads(true);
  EXPECT_TRUE(app->cover_art_opt_in);
  EXPECT_FALSE(app->covers.downloads_enabled());
  EXPECT_TRUE(settings::SettingsStore::load(dir / "settings.json")->cover_art_opt_in);

  app->accept_legal_notice();
  EXPECT_TRUE(app->legal_acknowledged);
  EXPECT_TRUE(app->covers.downloads_enabled()) << "downloads start without further input";
  auto saved = settings::SettingsStore::load(dir / "settings.json");
  EXPECT_TRUE(saved->legal_acknowledged);
  EXPECT_TRUE(saved->cover_art_opt_in);

  // A folder in the file's place makes the next save fail.
  fs::remove(dir / "settings.json");
  fs::create_directories(dir / "settings.json");
  app->set_artwork_downloads(false);
  // The choice takes effect only once it is on disk, so memory and file cannot disagree after a
  // failed save. The filters work the other way round: they keep their new value.
  EXPECT_TRUE(app->cover_art_opt_in) << "a failed save changes nothing";
  EXPECT_TRUE(app->covers.downloads_enabled());
  ASSERT_TRUE(app->status);
  EXPECT_TRUE(app->status->starts_with("Could not save settings: "));
}

TEST(AppCommands, AFailedAcceptanceKeepsTheNoticeAndSaysWhy) {
  test_support::TempDir dir;
  fs::create_directories(dir / "settings.json");
  FakeClock clock;
  auto app = app_test::make_app(dir.path(), clock);
  // Created after the app, so it holds no lines from the failed read at start-up.
  test_support::LogCapture log;
  app->accept_legal_notice();
  EXPECT_FALSE(app->legal_acknowledged);
  EXPECT_TRUE(log.contains("failed to save legal acknowledgment: "));
  ASSERT_TRUE(app->status);
  // The folder already caused a "Could not read the settings" status during construction; this
  // prefix shows that the failed acceptance replaced it.
  EXPECT_TRUE(app->status->starts_with("Could not save settings: "));
  EXPECT_EQ(app->status_kind, StatusKind::Error);
}

}  // namespace
