// The game window as the application's frame hosts it, with a real Game Boy
// core: a save that fails keeps the window open on close and turns a restart
// into a message in the pause menu; once saving works the restart starts the
// game afresh and the close saves the window's size.

#include <SDL.h>
#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "app/app.h"
#include "app/play_window.h"
#include "app_fixture.h"
#include "launch_windows.h"
#include "support/roms.h"
#include "support/temp_dir.h"
#include "ui/gl_harness.h"

namespace {

namespace fs = std::filesystem;
using app_test::FakeClock;
using app_test::push_close;
using app_test::window_titled;
using test_support::write_file;
using ui::framework::event_loop::Frame;

// Makes the saves folder unwritable for the game: a file in its place.
void break_saves(const fs::path& saves) {
  fs::remove_all(saves);
  write_file(saves, "not a folder");
}

TEST(GameWindowHost, FailedSavesKeepTheGameAndARestartStartsItAfresh) {
  const fs::path cores = CARTVALE_TEST_CORES_DIR;
  if (!fs::exists(cores / "gambatte_libretro.so")) GTEST_SKIP() << "no gambatte core";
  test_support::TempDir dir;
  test_support::ScopedEnv home("HOME", (dir / "home").string());
  write_file(dir / "home" / ".asoundrc", "pcm.!default { type null }\n");
  snd_config_update_free_global();
  app_test::accept_notice(dir.path());
  FakeClock clock;
  auto app = app::CartValeApp::from_parts(
      dir.path(),
      core::emulator::EmulatorSession(
          input::gamepad::GamepadManager(nullptr), input::mapping::InputMapStore::load(dir.path()),
          save_states::SaveStateStore(dir.path()), {cores, dir / "bios", dir / "saves"}, nullptr),
      clock.reader());
  rom_manager::RomEntry game;
  game.id = "gb1";
  game.title = "Battery Test (World)";
  game.path = dir / "battery.gb";
  game.system = rom_manager::System::GameBoy;
  write_file(game.path,
             test_support::roms::game_boy_battery_cart(test_support::roms::GameBoyCart::SaveRam));
  app->library.roms = {game};
  app->queue_launch(game, true);

  enum class Step { Starting, CloseRefused, RestartRefused, Restarting, Restarted, Closing, Done };
  Step step = Step::Starting;
  int frames = 0;
  uint32_t window = 0;
  ui_test::run_script(
      ui_test::test_options("CartVale Beta", 1180, 760),
      [&](Frame& f) {
        app->update(f);
        f.request_repaint();
        ++frames;
        switch (step) {
          case Step::Starting:
            // The window opens in the frame after the one the game started in.
            window = window_titled("Battery Test — CartVale Beta");
            if (window == 0 && frames < 600) break;
            ASSERT_NE(window, 0u) << "the game window did not open";
            EXPECT_TRUE(app->play_viewport_open);
            break_saves(dir / "saves");
            push_close(window);
            step = Step::CloseRefused;
            frames = 0;
            break;
          case Step::CloseRefused:
            if (!app->play_overlay.save_failed && frames < 300) break;
            ASSERT_TRUE(app->play_overlay.save_failed) << "the close was not refused";
            EXPECT_TRUE(app->play_viewport_open);
            EXPECT_TRUE(app->game_running());
            EXPECT_NE(window_titled("Battery Test — CartVale Beta"), 0u);
            // Keep playing, then ask for a restart, which cannot save either.
            app->play_overlay.save_failed.reset();
            app->play_overlay.restart = true;
            step = Step::RestartRefused;
            frames = 0;
            break;
          case Step::RestartRefused:
            if (frames < 2) break;
            ASSERT_TRUE(app->pause_menu.message);
            EXPECT_EQ(app->pause_menu.message->rfind("Could not restart: ", 0), 0u)
                << *app->pause_menu.message;
            EXPECT_FALSE(app->play_overlay.restart) << "the request is taken once";
            EXPECT_TRUE(app->game_running());
            EXPECT_FALSE(app->pending_launch);
            fs::remove(dir / "saves");
            app->play_overlay.restart = true;
            step = Step::Restarting;
            frames = 0;
            break;
          case Step::Restarting:
            if (frames < 2) break;
            ASSERT_TRUE(app->pending_launch) << "the restart queues the game again";
            EXPECT_FALSE(app->pending_launch->resume);
            EXPECT_FALSE(app->play_viewport_open);
            step = Step::Restarted;
            frames = 0;
            break;
          case Step::Restarted:
            window = window_titled("Battery Test — CartVale Beta");
            if ((window == 0 || !app->play_viewport_open) && frames < 600) break;
            ASSERT_NE(window, 0u) << "the game did not start again";
            push_close(window);
            step = Step::Closing;
            frames = 0;
            break;
          case Step::Closing:
            if (app->play_viewport_open && frames < 300) break;
            EXPECT_FALSE(app->play_viewport_open);
            EXPECT_FALSE(app->game_running());
            step = Step::Done;
            frames = 0;
            break;
          case Step::Done:
            // The window is gone at the end of the frame that closed it.
            if (frames < 3) break;
            EXPECT_EQ(window_titled("Battery Test — CartVale Beta"), 0u);
            f.quit();
            break;
        }
      },
      5000);
  EXPECT_EQ(step, Step::Done);
  // Three times 144 lines would be below the minimum of 480 lines.
  auto saved = play_viewport::PlayViewportStore::load(dir / "play_viewport.json");
  ASSERT_TRUE(saved);
  EXPECT_GE(saved->height, 488.0f);
  snd_config_update_free_global();
}

}  // namespace
