// A refused state must not leave the game half restored: the core record puts
// back the state the core had just before, and says so when it cannot.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "audio/fake_output.h"
#include "libretro/core.h"
#include "support/temp_dir.h"

namespace libretro::core {
namespace {

namespace fs = std::filesystem;
using test_support::ScopedEnv;
using test_support::TempDir;

// Checks what load_state does when a core refuses a state after it has already changed its own
// memory. open_with_game passes the behaviour as a script through the environment, so the script
// must be set before the core is opened. The tests then step frames, feed a good or a bad state
// and compare save RAM, whose first byte follows the number of frames run, together with the
// half_restored flag.
class Restore : public ::testing::Test {
 protected:
  std::unique_ptr<RetroCore> open_with_game(const std::string& script) {
    script_env_.emplace("CARTVALE_TEST_CORE_SCRIPT", script);
    fs::create_directories(dir_ / "cores");
    // Creating a link that exists would throw, so a second call in one test keeps the first.
    if (!fs::exists(dir_ / "cores" / "cartvale_test_libretro.so")) {
      fs::create_symlink(CARTVALE_TEST_CORE, dir_ / "cores" / "cartvale_test_libretro.so");
    }
    test_support::write_file(dir_ / "game.test", "GAME");
    OpenOptions options;
    options.cores_dir = dir_ / "cores";
    options.core_id = "cartvale_test_libretro";
    options.system_dir = dir_ / "system";
    options.save_dir = dir_ / "saves";
    auto host = std::make_shared<test_support::FakeHost>();
    host->default_device = std::nullopt;
    auto core = RetroCore::open(options, audio::engine::AudioEngine(host));
    EXPECT_TRUE(core.has_value()) << (core ? "" : core.error().text());
    if (!core) return nullptr;
    auto loaded = (*core)->load_game(dir_ / "game.test");
    EXPECT_TRUE(loaded.has_value()) << (loaded ? "" : loaded.error().text());
    return loaded ? std::move(*core) : nullptr;
  }

  static std::vector<std::uint8_t> save_ram(RetroCore& core) {
    auto region = core.battery_region(0);
    // A copy is returned, so that the bytes from before a restore can be compared afterwards; a
    // core without save RAM gives an empty vector.
    if (!region) return {};
    return {region->begin(), region->end()};
  }

  TempDir dir_;
  std::optional<ScopedEnv> script_env_;
};

TEST_F(Restore, RefusedStatePutsBackWhatTheCoreHadBefore) {
  auto core = open_with_game("partial_restore sram=4 serialize_size=16");
  ASSERT_TRUE(core);
  for (int i = 0; i < 3; ++i) core->step();
  auto good = core->save_state();
  ASSERT_TRUE(good.has_value());
  const std::vector<std::uint8_t> ram_before = save_ram(*core);
  ASSERT_EQ(ram_before[0], 3);

  // The wrong size makes the core refuse, after it has scribbled over its
  // frame counter and save RAM.
  std::vector<std::uint8_t> refused = *good;
  // The sixteen bytes of the good state stay and four zeros follow, so only the length is wrong.
  refused.resize(20);
  auto result = core->load_state(refused);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(result.error().is<CoreError::RestoreFailed>());
  EXPECT_FALSE(core->half_restored());
  EXPECT_EQ(save_ram(*core), ram_before);
  // The frame counter is back too: the next frame is the fourth.
  auto after = core->save_state();
  ASSERT_TRUE(after.has_value());
  EXPECT_EQ(*after, *good);
}

TEST_F(Restore, CoreThatCannotSerializeIsReportedHalfRestored) {
  // With a state size of 0 no snapshot can be taken beforehand, so after the refusal there is
  // nothing to go back to and the core's 0xEE bytes stay in save RAM.
  auto core = open_with_game("partial_restore sram=4 serialize_size=0");
  ASSERT_TRUE(core);
  core->step();
  const std::vector<std::uint8_t> junk(16, 0x11);
  auto result = core->load_state(junk);
  ASSERT_FALSE(result.has_value());
  EXPECT_TRUE(core->half_restored());
  EXPECT_EQ(save_ram(*core), std::vector<std::uint8_t>(4, 0xEE));
}

TEST_F(Restore, AcceptedStateIsNotRolledBack) {
  auto core = open_with_game("partial_restore sram=4 serialize_size=16");
  ASSERT_TRUE(core);
  core->step();
  auto first = core->save_state();
  ASSERT_TRUE(first.has_value());
  for (int i = 0; i < 5; ++i) core->step();
  ASSERT_TRUE(core->load_state(*first).has_value());
  EXPECT_FALSE(core->half_restored());
  // The state dates from frame 1 and the core had reached frame 6, so a mistaken return to the
  // fallback snapshot would show 6 here.
  EXPECT_EQ(save_ram(*core)[0], 1);
  EXPECT_EQ(*core->save_state(), *first);
}

}  // namespace
}  // namespace libretro::core
