// The application's desktop menu entry on real files: which start-ups have
// one and offer it, adding it from the shelf or Settings, removing it, and
// the sentences each outcome leaves on the status line.

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>

#include "app/app.h"
#include "app_fixture.h"
#include "app_icon/app_icon.h"
#include "menu_entry/menu_entry.h"
#include "settings/settings.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using app::StatusKind;
using app_test::FakeClock;
using menu_entry::EntryState;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::write_file;

// A data directory, a data home and an AppImage, all in one temporary folder;
// the environment points at them while the object lives.
class MenuEntryCommands : public ::testing::Test {
 protected:
  // Runs after all the members below are set up, so the folders are known and XDG_DATA_HOME
  // already points at share when the notice is accepted and the AppImage written.
  MenuEntryCommands() {
    app_test::accept_notice(data);
    write_file(image, "image");
  }

  // APPIMAGE holds the given value only while make_app runs; the old value is back when this
  // returns. Commands called later, such as add_menu_entry, therefore work from what start-up
  // picked up, not from the environment.
  std::unique_ptr<app::CartValeApp> start(std::optional<std::string> appimage) {
    ScopedEnv env("APPIMAGE", std::move(appimage));
    return app_test::make_app(data, clock);
  }
  std::unique_ptr<app::CartValeApp> start() { return start(image.string()); }

  // The result is dereferenced without a check, so image must stay a path that an entry can be
  // built for, unlike the non-UTF-8 one further down.
  std::string ours() const { return *menu_entry::desktop_file(image); }

  // The order of these members matters: the paths are built from tmp, and data_home reads share.
  // Destruction runs backwards, so the environment is restored before the temporary folder goes.
  test_support::TempDir tmp;
  fs::path data = tmp / "data";
  fs::path share = tmp / "share";
  fs::path image = tmp / "apps/CartVale.AppImage";
  fs::path desktop_file = share / "applications/cartvale.desktop";
  fs::path icon = share / "icons/hicolor/256x256/apps/cartvale.png";
  ScopedEnv data_home{"XDG_DATA_HOME", share.string()};
  FakeClock clock;
};

TEST_F(MenuEntryCommands, OnlyARunningAppImageHasAnEntryAndOnlyAMissingOneIsOffered) {
  write_file(tmp / "relative.AppImage", "image");
  fs::create_directories(tmp / "folder.AppImage");
  struct Case {
    const char* what;
    std::optional<std::string> appimage;
    bool entry;
  };
  const Case cases[] = {
      {"AppImage", image.string(), true},
      {"not UTF-8 (added later with an error)", (tmp / "\xff.AppImage").string(), true},
      {"unset", std::nullopt, false},
      {"relative", "relative.AppImage", false},
      {"missing", (tmp / "gone.AppImage").string(), false},
      {"a folder", (tmp / "folder.AppImage").string(), false},
  };
  // The table holds only the path as text, so the file can follow it, but it must exist before the
  // loop: a path with no file behind it gives no entry, as the "missing" case shows.
  write_file(tmp / "\xff.AppImage", "image");
  for (const Case& c : cases) {
    auto app = start(c.appimage);
    EXPECT_EQ(app->menu_entry.has_value(), c.entry) << c.what;
    EXPECT_EQ(app->show_menu_prompt, c.entry) << c.what;
    // 0 is the state of an entry that is possible but not on disk yet; 255 means there is no entry
    // to speak of.
    EXPECT_EQ(app->menu_state(), c.entry ? 0 : 255) << c.what << ": the Desktop group";
    // Nothing in this test creates share, so even an empty folder left by start-up would be
    // noticed.
    EXPECT_FALSE(fs::exists(share)) << c.what << ": nothing is written unasked";
  }

  // Without a data home there is no entry either.
  ScopedEnv no_xdg("XDG_DATA_HOME", std::nullopt);
  // With XDG_DATA_HOME unset the home folder is the fallback, and a relative one does not count.
  ScopedEnv no_home("HOME", "relative/home");
  EXPECT_FALSE(start()->menu_entry);
}

// Each case pairs a file on disk with the stored answer. For "another copy's" the file names an
// AppImage that exists elsewhere, so the offer is made although a desktop file is present; a
// foreign file is left alone without asking.
TEST_F(MenuEntryCommands, TheOfferWaitsOnTheDecisionAndTheEntryOnDisk) {
  write_file(tmp / "other/CartVale.AppImage", "another copy");
  struct Case {
    const char* what;
    std::optional<std::string> existing;
    bool declined;
    bool prompt;
  };
  const Case cases[] = {
      {"missing", std::nullopt, false, true},
      {"missing, declined", std::nullopt, true, false},
      {"another copy's", *menu_entry::desktop_file(tmp / "other/CartVale.AppImage"), false, true},
      {"someone else's", "[Desktop Entry]\nName=Mine\n", false, false},
      {"this copy's", ours(), false, false},
  };
  for (const Case& c : cases) {
    // Clears the previous case's desktop file, which would otherwise still be there for a case
    // that expects none.
    fs::remove_all(share);
    if (c.existing) write_file(desktop_file, *c.existing);
    settings::AppSettings values;
    // The save replaces the whole settings file, including the acceptance the fixture stored, so
    // it has to be set again.
    values.legal_acknowledged = true;
    values.menu_entry_declined = c.declined;
    ASSERT_TRUE(settings::SettingsStore::save(data / "settings.json", values));
    EXPECT_EQ(start()->show_menu_prompt, c.prompt) << c.what;
  }
}

TEST_F(MenuEntryCommands, AnEntryThatCannotBeRefreshedIsOnlyLogged) {
  // No AppImage exists at the moved path, unlike the other copy in the test above, so start-up
  // tries to refresh this entry instead of offering a new one.
  write_file(desktop_file, *menu_entry::desktop_file(tmp / "moved/CartVale.AppImage"));
  write_file(share / "icons", "a file where the icon's folder belongs");
  test_support::LogCapture log;
  auto app = start();
  EXPECT_TRUE(log.contains("cartvale::app|warning|could not update the application menu entry: "));
  EXPECT_FALSE(app->status);
  EXPECT_FALSE(app->show_menu_prompt) << "a stale entry that stays stale is not offered";
  // The failed refresh does not take the entry away, so the commands can still be used.
  EXPECT_TRUE(app->menu_entry);
}

TEST_F(MenuEntryCommands, AddingWritesBothFilesForThisCopyOverAnyOther) {
  write_file(desktop_file, "[Desktop Entry]\nName=Mine\n");
  auto app = start();
  ASSERT_EQ(app->menu_state(), static_cast<std::uint8_t>(EntryState::Foreign));
  app->add_menu_entry();
  EXPECT_EQ(app->status, "CartVale is in your application menu");
  EXPECT_EQ(app->status_kind, StatusKind::Success);
  EXPECT_FALSE(app->show_menu_prompt);
  // The foreign file is replaced as a whole: adding is an explicit request, while start-up leaves
  // such a file untouched.
  EXPECT_EQ(read_file(desktop_file), ours());
  const auto png = app_icon::png();
  EXPECT_EQ(read_file(icon), std::string(reinterpret_cast<const char*>(png.data()), png.size()));
  EXPECT_EQ(app->menu_state(), static_cast<std::uint8_t>(EntryState::Current));
}

TEST_F(MenuEntryCommands, AddingThatFailsSaysWhy) {
  struct Case {
    const char* what;
    fs::path appimage;
    std::string message;
  };
  const fs::path odd = tmp / "\xff.AppImage";
  write_file(odd, "image");
  const Case cases[] = {
      {"path not UTF-8", odd,
       "Could not add CartVale to the application menu: the AppImage's path is not valid UTF-8"},
      {"folder cannot be made", image, "Could not add CartVale to the application menu: "},
  };
  for (const Case& c : cases) {
    fs::remove_all(share);
    auto app = start(c.appimage.string());
    // Put in place after start-up, so that only the add command meets it. The non-UTF-8 case needs
    // no obstacle, since its path alone makes adding fail.
    if (c.appimage == image) write_file(share / "applications", "a file in the folder's place");
    app->add_menu_entry();
    ASSERT_TRUE(app->status) << c.what;
    EXPECT_EQ(app->status_kind, StatusKind::Error) << c.what;
    EXPECT_TRUE(app->status->starts_with(c.message)) << c.what << ": " << *app->status;
    // The second case's expected message is just the common prefix, so this makes sure that a
    // reason follows it.
    EXPECT_GT(app->status->size(),
              std::string("Could not add CartVale to the application menu: ").size());
    EXPECT_FALSE(app->show_menu_prompt) << c.what << ": the question is answered";
    EXPECT_FALSE(fs::is_regular_file(desktop_file)) << c.what;
  }
}

TEST_F(MenuEntryCommands, RemovingTakesOnlyAnEntryOfThisProgram) {
  auto app = start();
  app->add_menu_entry();
  ASSERT_TRUE(fs::exists(icon));

  app->remove_menu_entry();
  EXPECT_EQ(app->status, "CartVale is no longer in your application menu");
  EXPECT_EQ(app->status_kind, StatusKind::Success);
  EXPECT_FALSE(fs::exists(desktop_file));
  EXPECT_FALSE(fs::exists(icon));
  EXPECT_EQ(app->menu_state(), static_cast<std::uint8_t>(EntryState::Missing));

  // The icon already deleted by the user.
  app->add_menu_entry();
  fs::remove(icon);
  app->status.reset();
  app->remove_menu_entry();
  EXPECT_EQ(app->status, "CartVale is no longer in your application menu");
  EXPECT_FALSE(fs::exists(desktop_file));

  // Someone else's file is never deleted.
  write_file(desktop_file, "[Desktop Entry]\nName=Mine\n");
  app->remove_menu_entry();
  EXPECT_EQ(read_file(desktop_file), "[Desktop Entry]\nName=Mine\n");

  // An icon that cannot be deleted.
  app->add_menu_entry();
  // The add above has replaced the foreign file, so the removal gets as far as the icon. A folder
  // with something in it takes the icon's place because a plain remove fails on it, even for root.
  fs::remove(icon);
  fs::create_directories(icon / "inside");
  app->remove_menu_entry();
  ASSERT_TRUE(app->status);
  EXPECT_EQ(app->status_kind, StatusKind::Error);
  EXPECT_TRUE(app->status->starts_with("Could not remove the application menu entry: "))
      << *app->status;
}

TEST_F(MenuEntryCommands, WithoutAnEntryBothCommandsOnlyAnswerTheQuestion) {
  auto app = start(std::nullopt);
  // Start-up leaves the prompt off when there is no entry, so it is switched on by hand to see it
  // being cleared.
  app->show_menu_prompt = true;
  app->add_menu_entry();
  app->remove_menu_entry();
  EXPECT_FALSE(app->show_menu_prompt);
  EXPECT_FALSE(app->status);
  EXPECT_FALSE(fs::exists(share));
}

}  // namespace
