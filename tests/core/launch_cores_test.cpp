// The launch with a real Game Boy core (gambatte) on its core thread: a tiny
// cartridge assembled by the test starts, runs, is saved to its resume point
// and comes back from it.

#include <alsa/asoundlib.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/runner.h"
#include "save_states/save_states.h"
#include "support/roms.h"
#include "support/temp_dir.h"
#include "support/threads.h"

namespace core::runner {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

// Counts the threads of this process, to see whether a released runner leaves one behind.
std::size_t thread_count() { return test_support::own_thread_names().size(); }

// Prepares a home folder, a cartridge and a game entry for each test. request() and run() start
// the real core, and the runner that comes back owns its thread.
class GambatteLaunch : public ::testing::Test {
 protected:
  GambatteLaunch() : home_("HOME", (dir_ / "home").string()) {
    // Sends ALSA's default device to the null plugin, so no sound hardware is needed.
    test_support::write_file(dir_ / "home" / ".asoundrc", "pcm.!default { type null }\n");
    // ALSA keeps its configuration for the whole process; without dropping it here, one read
    // earlier would hide the .asoundrc above.
    snd_config_update_free_global();
    entry_.id = "9a1b2c3d4e5f6071";
    entry_.title = "Launch Test (World)";
    entry_.path = dir_ / "roms" / entry_.id / "launch.gb";
    entry_.system = rom_manager::System::GameBoy;
    test_support::write_file(entry_.path, test_support::roms::game_boy_battery_cart(
                                              test_support::roms::GameBoyCart::Counter));
  }
  // Drops the configuration again, so that a later test does not go on with the null device of
  // this home folder.
  ~GambatteLaunch() override { snd_config_update_free_global(); }

  void SetUp() override {
    if (!fs::exists(fs::path(CARTVALE_TEST_CORES_DIR) / "gambatte_libretro.so")) {
      GTEST_SKIP() << "gambatte_libretro.so is not in " << CARTVALE_TEST_CORES_DIR;
    }
  }

  Launch request(bool resume) const {
    Launch launch;
    launch.entry = entry_;
    launch.cores_dir = CARTVALE_TEST_CORES_DIR;
    launch.system_dir = dir_ / "bios";
    launch.saves_dir = dir_ / "saves";
    launch.store = store_;
    launch.core = "gambatte_libretro";
    launch.connected = {true, false, false, false};
    launch.resume = resume;
    return launch;
  }

  // Spawns the core thread and polls its result as the application does,
  // once a millisecond, with a deadline far beyond any launch of this game.
  static Boot::Result started(Boot& boot) {
    // 60,000 rounds of at least 1 ms make a limit of a minute or more.
    for (int i = 0; i < 60000; ++i) {
      auto result = boot.poll();
      if (result) return std::move(*result);
      // Closed means that no result can come any more; otherwise there is just none yet and the
      // loop goes on.
      if (result.error() == channel::Empty::Closed) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return tl::unexpected(emulator::EmulatorError::message("no result"));
  }

  Runner run(bool resume) {
    auto boot = Boot::spawn(request(resume));
    EXPECT_TRUE(boot);
    auto result = started(*boot);
    EXPECT_TRUE(result) << (result ? "" : result.error().text());
    // Hands the thread from the boot to the runner, whose release joins it.
    return Runner::on_thread(boot->take_worker(), std::move(*result));
  }

  // How far the cartridge has counted, read on the core thread.
  static unsigned counter(Runner& runner) {
    auto value = runner.call([](Machine& machine) {
      auto region = machine.core->battery_region(0);
      // The count is stored low byte first: bytes 0x34 and 0x12 give 0x1234. It reads 0 without a
      // battery region or when the call fails.
      return region ? unsigned((*region)[1]) | unsigned((*region)[2]) << 8 : 0u;
    });
    return value ? *value : 0u;
  }

  std::vector<std::string> state_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    // With the error code a missing folder gives an empty list instead of an exception.
    for (const auto& e : fs::directory_iterator(dir_ / "states" / entry_.id, ec)) {
      names.push_back(e.path().filename().string());
    }
    // Directory order is unspecified, and the tests compare whole lists.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The version is a parameter so that a test can store a resume point under another version than
  // the core's. The state is taken on the core thread, and the file is written from the test's.
  void save_resume_point(Runner& runner, const std::string& version) {
    auto bytes = runner.call([](Machine& machine) { return machine.core->save_state(); });
    ASSERT_TRUE(bytes);
    ASSERT_TRUE(*bytes) << (*bytes).error().text();
    ASSERT_TRUE(store_.save(entry_, runner.save_stem, version, **bytes));
  }

  // Members are built in this order, and home_, entry_ and store_ need the folder. It is also the
  // last of them to be destroyed.
  TempDir dir_;
  ScopedEnv home_;
  rom_manager::RomEntry entry_;
  save_states::SaveStateStore store_{dir_.path()};
};

TEST_F(GambatteLaunch, StartsOnItsCoreThreadAndRuns) {
  const std::size_t threads_before = thread_count();
  auto boot = Boot::spawn(request(false));
  ASSERT_TRUE(boot) << boot.error().text();
  auto result = started(*boot);
  ASSERT_TRUE(result) << result.error().text();
  const Started& s = *result;

  const std::string core_path =
      (fs::path(CARTVALE_TEST_CORES_DIR) / "gambatte_libretro.so").string();
  // rfind(text, 0) finds the text at the very start or not at all, so this is a starts-with check.
  EXPECT_EQ(s.status.rfind("Running Gambatte ", 0), 0u) << s.status;
  EXPECT_NE(s.status.find(" (" + core_path + ") — Launch Test (World)"), std::string::npos)
      << s.status;
  EXPECT_FALSE(s.status.ends_with("resumed"));
  EXPECT_NEAR(s.fps, 59.73, 0.01);
  EXPECT_EQ(s.frame.width, 160u);
  EXPECT_EQ(s.frame.height, 144u);
  EXPECT_EQ(s.frame.pixels.size(), 160u * 144u);
  EXPECT_EQ(s.save_stem, "gambatte_libretro");
  EXPECT_TRUE(s.states_supported);

  {
    // `s` refers into the result that is moved away here, so its fields are checked above this
    // line.
    Runner runner = Runner::on_thread(boot->take_worker(), std::move(*result));
    EXPECT_FALSE(runner.paused);
    const unsigned before = counter(runner);
    // Clears the picture of the launch, so a frame present after advance() must be a new one.
    runner.frame.reset();
    ASSERT_TRUE(runner.advance(2));
    EXPECT_TRUE(runner.frame.has_value());
    EXPECT_GT(counter(runner), before);
  }
  // Releasing the runner joined the core thread, which released the core and
  // its sound stream.
  EXPECT_EQ(thread_count(), threads_before);
}

TEST_F(GambatteLaunch, ResumePointBringsTheGameBackPaused) {
  unsigned saved_at = 0;
  {
    // The block releases this runner, and with it the core, before the next launch loads the
    // library again.
    Runner first = run(false);
    ASSERT_TRUE(first.advance(3));
    saved_at = counter(first);
    // Stored under the core's own version, which is what lets the next launch accept it.
    save_resume_point(first, first.core_version);
  }
  ASSERT_GT(saved_at, 0u);

  {
    Runner resumed = run(true);
    EXPECT_TRUE(resumed.paused);
    EXPECT_TRUE(resumed.status.ends_with(" — Launch Test (World) · resumed")) << resumed.status;
    EXPECT_EQ(resumed.notice, std::nullopt);
    // It went on from the saved count.
    EXPECT_GE(counter(resumed), saved_at);
  }
  // The resume point stays for the next launch; a fresh start counts from 0.
  // (One core at a time: a core library is loaded once per process.)
  Runner fresh = run(false);
  EXPECT_FALSE(fresh.paused);
  // Three more frames were counted before the save, so a new start is still behind that number.
  EXPECT_LT(counter(fresh), saved_at);
}

TEST_F(GambatteLaunch, ResumePointOfAnotherCoreVersionIsSetAsideWithANotice) {
  {
    Runner first = run(false);
    // The state itself is good; the foreign version alone makes the next launch turn it down.
    save_resume_point(first, "0.0-tampered");
  }
  {
    Runner runner = run(true);
    EXPECT_FALSE(runner.paused);
    EXPECT_FALSE(runner.status.ends_with("resumed"));
    EXPECT_EQ(runner.notice,
              "Launch Test started from the beginning. Its resume point could not be used: it was "
              "made by version 0.0-tampered of the emulator core.");
  }
  const auto files = state_files();
  ASSERT_EQ(files.size(), 1u);
  // The file was renamed, not deleted. The launch below no longer finds a resume point and so has
  // nothing to report.
  EXPECT_EQ(files[0].rfind("gambatte.resume.unused-", 0), 0u) << files[0];

  Runner next = run(true);
  EXPECT_EQ(next.notice, std::nullopt);
  EXPECT_FALSE(next.paused);
}

TEST_F(GambatteLaunch, WithResumeOffTheResumePointIsNotTouched) {
  {
    Runner first = run(false);
    ASSERT_TRUE(first.advance(3));
    save_resume_point(first, first.core_version);
  }
  const fs::path file = dir_ / "states" / entry_.id / "gambatte.resume";
  // The content is compared as well, since a file rewritten under the same name would pass the
  // check of the names.
  const std::string before = test_support::read_file(file);
  {
    Runner runner = run(false);
    EXPECT_FALSE(runner.paused);
    EXPECT_EQ(runner.notice, std::nullopt);
  }
  EXPECT_EQ(state_files(), std::vector<std::string>{"gambatte.resume"});
  EXPECT_EQ(test_support::read_file(file), before);
}

}  // namespace
}  // namespace core::runner
