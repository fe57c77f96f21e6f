// The runner with real libretro cores from Debian running tiny ROMs that the
// test builds: the core thread against the inline back end.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "audio/fake_output.h"
#include "core/runner.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;
using core::emulator::EmulatorError;
using core::runner::Boot;
using core::runner::Frame;
using core::runner::LaunchOutput;
using core::runner::Machine;
using core::runner::Runner;
using core::runner::Started;
using test_support::TempDir;

// An iNES image (mapper 0, 16 KiB PRG, 8 KiB blank CHR) that loops forever.
struct RealCore {
  const char* id;
  Bytes (*rom)();
  const char* file;
  std::uint32_t width, height;
};

const RealCore REAL_CORES[] = {
    {"nestopia_libretro", test_support::roms::nes_loop, "game.nes", 256, 224},
    {"gambatte_libretro", test_support::roms::game_boy_loop, "game.gb", 160, 144},
};

class RealCoreEnv {
 public:
  explicit RealCoreEnv(const RealCore& real) : real_(real) {
    const Bytes rom = real.rom();
    test_support::write_file(dir_ / real.file, std::string(rom.begin(), rom.end()));
  }

  // What a launch does, short of saves and resume points: open, load, run
  // until the first picture.
  LaunchOutput launch(const std::atomic<bool>& stop) const {
    libretro::core::OpenOptions options;
    options.cores_dir = CARTVALE_TEST_CORES_DIR;
    options.core_id = real_.id;
    options.system_dir = dir_ / "system";
    options.save_dir = dir_ / "saves";
    auto host = std::make_shared<test_support::FakeHost>();
    host->default_device = std::nullopt;
    auto core = libretro::core::RetroCore::open(options, audio::engine::AudioEngine(host));
    if (!core) return tl::unexpected(EmulatorError(EmulatorError::Core{core.error()}));
    auto loaded = (*core)->load_game(dir_ / real_.file);
    if (!loaded) return tl::unexpected(EmulatorError(EmulatorError::Core{loaded.error()}));
    for (int i = 0; i < 181 && (*core)->frame_count() == 0; ++i) {
      if (stop.load()) return tl::unexpected(EmulatorError::message("Launch cancelled"));
      (*core)->step();
    }
    if ((*core)->frame_count() == 0) {
      return tl::unexpected(EmulatorError::message("The emulator did not produce a picture."));
    }
    Started started;
    started.core_version = (*core)->info().library_version;
    started.status = "Running";
    started.frame = Frame::read(**core);
    started.fps = (*core)->fps();
    started.connected = {true, false, false, false};
    Machine machine;
    machine.core = std::move(*core);
    return std::pair{std::move(machine), std::move(started)};
  }

 private:
  RealCore real_;
  TempDir dir_;
};

std::size_t core_threads() {
  std::size_t n = 0;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    // A thread can end between the listing and the read: it counts as gone.
    std::ifstream comm(task.path() / "comm");
    std::string name;
    n += std::getline(comm, name) && name == "cartvale-core";
  }
  return n;
}

// Checks a runner that has just started and advances it by three frames.
void check_advance(Runner& runner, const RealCore& real) {
  ASSERT_TRUE(runner.frame);
  EXPECT_EQ(runner.frame->width, real.width);
  EXPECT_EQ(runner.frame->height, real.height);
  runner.frame.reset();
  auto before = runner.call([](Machine& m) { return m.core->frame_count(); });
  ASSERT_TRUE(before);
  ASSERT_TRUE(runner.advance(3));
  auto after = runner.call([](Machine& m) { return m.core->frame_count(); });
  ASSERT_TRUE(after);
  EXPECT_EQ(*after, *before + 3) << "three core frames in one advance";
  ASSERT_TRUE(runner.frame);
  EXPECT_EQ(runner.frame->pixels.size(), std::size_t{real.width} * real.height);
  for (std::uint32_t pixel : runner.frame->pixels) ASSERT_EQ(pixel >> 24, 0xFFu);
}

TEST(RunnerCoresTest, TheCoreThreadRunsARealCoreLikeTheInlineBackEnd) {
  for (const RealCore& real : REAL_CORES) {
    SCOPED_TRACE(real.id);
    RealCoreEnv env(real);
    // One instance of a core at a time: a core library's state is global.
    Frame on_thread;
    {
      auto boot =
          Boot::spawn_with([&env](const std::atomic<bool>& stop) { return env.launch(stop); });
      ASSERT_TRUE(boot) << boot.error().text();
      auto started = boot->wait();
      ASSERT_TRUE(started);
      ASSERT_TRUE(*started) << started->error().text();
      EXPECT_GT((*started)->fps, 0.0);
      Runner runner = Runner::on_thread(boot->take_worker(), std::move(**started));
      EXPECT_EQ(core_threads(), 1u);
      check_advance(runner, real);
      on_thread = *runner.frame;
    }
    EXPECT_EQ(core_threads(), 0u) << "releasing the runner joined its thread";

    std::atomic<bool> never = false;
    auto launched = env.launch(never);
    ASSERT_TRUE(launched) << launched.error().text();
    Runner held = Runner::held_inline(std::move(launched->first), std::move(launched->second));
    check_advance(held, real);
    // The same emulation on either thread gives the same picture.
    EXPECT_EQ(held.frame->pixels, on_thread.pixels);
    EXPECT_EQ(held.frame->display_width, on_thread.display_width);
  }
}

}  // namespace
