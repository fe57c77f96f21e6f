// The emulator session with a real Game Boy core (gambatte) on a real core
// thread, running a battery-backed cartridge that the test assembles, driven by
// a clock the test moves so that 30 seconds pass at once.

#include <gtest/gtest.h>

#include "core/emulator.h"
#include "core/session_support.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using core::emulator::EmulatorError;
using core::emulator::EmulatorSession;
using session_test::GameToOpen;
using session_test::ManualClock;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

class GambatteSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(fs::path(CARTVALE_TEST_CORES_DIR) / "gambatte_libretro.so"))
      GTEST_SKIP() << "gambatte_libretro.so is not in " << CARTVALE_TEST_CORES_DIR;
    entry.id = "5e55";
    entry.title = "Session Test";
    entry.path = dir / "roms" / "5e55" / "session.gb";
    entry.system = rom_manager::System::GameBoy;
    write_file(entry.path,
               test_support::roms::game_boy_battery_cart(test_support::roms::GameBoyCart::Counter));
  }

  TempDir dir;
  ManualClock clock;
  rom_manager::RomEntry entry;
  fs::path srm() const { return dir / "saves" / "5e55" / "gambatte.srm"; }
  fs::path resume() const { return dir / "states" / "5e55" / "gambatte.resume"; }

  EmulatorSession session() {
    return EmulatorSession(
        input::gamepad::GamepadManager(nullptr), input::mapping::InputMapStore::load(dir.path()),
        save_states::SaveStateStore(dir.path()),
        {CARTVALE_TEST_CORES_DIR, dir / "bios", dir / "saves"}, nullptr, clock.fn());
  }

  void start(EmulatorSession& s) {
    GameToOpen game;
    game.options.cores_dir = CARTVALE_TEST_CORES_DIR;
    game.options.core_id = "gambatte_libretro";
    game.options.system_dir = dir / "bios";
    game.options.save_dir = dir / "saves";
    game.entry = entry;
    game.saves_dir = dir / "saves";
    game.save_stem = "gambatte_libretro";
    auto runner = session_test::start_on_thread(game);
    ASSERT_TRUE(runner);
    ASSERT_FALSE(runner->is_inline());
    s.attach(entry, std::move(*runner));
  }

  // The game's save RAM as the core has it now.
  std::string save_ram(EmulatorSession& s) {
    auto region = s.runner()->call([](core::runner::Machine& machine) {
      return battery::region_copy(*machine.core, battery::SAVE_RAM);
    });
    EXPECT_TRUE(region);
    return region ? std::string(region->begin(), region->end()) : std::string();
  }
};

}  // namespace

TEST_F(GambatteSession, BackgroundSaveAfterThirtySecondsWritesSaveRamAndResumePoint) {
  auto s = session();
  start(s);
  ASSERT_TRUE(s.runner()->advance(3));

  clock.advance(29s);
  s.autosave();
  EXPECT_FALSE(s.background_save_running());
  EXPECT_FALSE(fs::exists(srm()));

  clock.advance(1s);
  s.autosave();
  EXPECT_TRUE(s.background_save_running());
  // The job was collected before the game ran on: what is written is the
  // save RAM of that moment, even after more frames.
  const std::string collected = save_ram(s);
  ASSERT_TRUE(s.runner()->advance(3));
  s.finish_autosave();
  EXPECT_FALSE(s.notice);
  const std::string saved = read_file(srm());
  ASSERT_EQ(saved.size(), 8192u);
  EXPECT_EQ(saved[0], '\x42');
  EXPECT_EQ(saved, collected);
  EXPECT_TRUE(s.has_resume_point());
  EXPECT_TRUE(fs::exists(resume()));
}

TEST_F(GambatteSession, SaveNowWaitsForTheRunningBackgroundSave) {
  auto s = session();
  start(s);
  ASSERT_TRUE(s.runner()->advance(3));
  clock.advance(30s);
  s.autosave();
  ASSERT_TRUE(s.background_save_running());
  ASSERT_TRUE(s.runner()->advance(3));

  ASSERT_TRUE(s.save_now(true));
  EXPECT_FALSE(s.background_save_running());
  EXPECT_FALSE(s.notice);
  // The later save is the one on disk.
  EXPECT_EQ(read_file(srm()), save_ram(s));
  EXPECT_TRUE(fs::exists(resume()));
  EXPECT_FALSE(s.runner()->paused);
}

TEST_F(GambatteSession, FailedSavePausesWithTheNoticeThenAGoodSaveWritesIt) {
  auto s = session();
  start(s);
  ASSERT_TRUE(s.runner()->advance(5));
  fs::create_directories(srm());  // a folder where the save RAM file goes

  auto failed = s.save_now(true);
  ASSERT_FALSE(failed);
  EXPECT_TRUE(failed.error().is<EmulatorError::SaveFailed>());
  EXPECT_TRUE(failed.error().text().starts_with("Could not save Session Test: "))
      << failed.error().text();
  EXPECT_EQ(s.notice, failed.error().text());
  EXPECT_EQ(s.status, "Paused");
  EXPECT_TRUE(s.runner()->paused);

  // Paused: no frame runs, the save RAM is what the failed job collected, and
  // the next save writes it all the same.
  fs::remove_all(srm());
  ASSERT_TRUE(s.save_now(true));
  const std::string saved = read_file(srm());
  ASSERT_EQ(saved.size(), 8192u);
  EXPECT_EQ(saved, save_ram(s));
  EXPECT_TRUE(s.runner()->paused);

  // The background save reports a failure as the notice and keeps the game
  // running.
  s.runner()->paused = false;
  s.notice.reset();
  ASSERT_TRUE(s.runner()->advance(2));
  fs::remove(srm());
  fs::create_directories(srm());
  clock.advance(30s);
  s.autosave();
  s.finish_autosave();
  ASSERT_TRUE(s.notice);
  EXPECT_TRUE(s.notice->starts_with("Could not save Session Test: ")) << *s.notice;
  EXPECT_FALSE(s.runner()->paused);
}

TEST_F(GambatteSession, ThroughTheLaunchAClosedGameComesBackPausedFromItsResumePoint) {
  auto s = session();
  ASSERT_TRUE(session_test::launch_into(s, entry, "gambatte_libretro", false));
  EXPECT_TRUE(s.status.starts_with("Running ")) << s.status;
  EXPECT_FALSE(s.runner()->paused);
  EXPECT_FALSE(s.has_resume_point());
  ASSERT_TRUE(s.runner()->advance(20));

  // Closing the game: saved with its resume point, then stopped.
  ASSERT_TRUE(s.save_now(true));
  const std::string saved = read_file(srm());
  s.stop_without_save();
  EXPECT_EQ(s.status, "Stopped");

  ASSERT_TRUE(session_test::launch_into(s, entry, "gambatte_libretro", true));
  EXPECT_TRUE(s.status.ends_with(" · resumed")) << s.status;
  EXPECT_TRUE(s.runner()->paused);
  EXPECT_TRUE(s.has_resume_point());
  EXPECT_FALSE(s.notice);

  // Restart: saved without the resume point, which stays as it was.
  const std::string resume_before = read_file(resume());
  s.runner()->paused = false;
  ASSERT_TRUE(s.runner()->advance(10));
  ASSERT_TRUE(s.save_now(false));
  EXPECT_EQ(read_file(resume()), resume_before);
  EXPECT_NE(read_file(srm()), saved);
}
