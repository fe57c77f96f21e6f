// Battery saves and resume points with a real Game Boy core (gambatte) running
// tiny cartridges that the tests assemble byte by byte.

#include <gtest/gtest.h>

#include <regex>

#include "battery/battery.h"
#include "core/emulator.h"
#include "libretro/core.h"
#include "support/log_capture.h"
#include "support/roms.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using core::emulator::build_save_job;
using libretro::core::RetroCore;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

using Cart = test_support::roms::GameBoyCart;

Bytes region_of(RetroCore& core, uint8_t id) { return battery::region_copy(core, id); }

// Sorts because directory_iterator gives no fixed order and the tests compare the names by
// position. A folder that does not exist makes the iterator throw, which fails the test.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class GambatteSaves : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip in SetUp keeps the test body from running, so a machine without the core library
    // reports these tests as skipped, not failed.
    if (!fs::exists(fs::path(CARTVALE_TEST_CORES_DIR) / "gambatte_libretro.so"))
      GTEST_SKIP() << "gambatte_libretro.so is not in " << CARTVALE_TEST_CORES_DIR;
  }

  // Has to stay above the store, whose initializer already uses its path. Members are destroyed in
  // reverse order, so the folder also outlives the store.
  TempDir dir;
  save_states::SaveStateStore store{dir.path()};
  // Passed in full to every call, while the files on disk carry the name without its ending:
  // gambatte_libretro is saved as gambatte.srm and gambatte.rtc.
  const std::string core_id = "gambatte_libretro";
  fs::path saves() const { return dir / "saves"; }
  fs::path srm() const { return saves() / "5a7e" / "gambatte.srm"; }
  fs::path rtc() const { return saves() / "5a7e" / "gambatte.rtc"; }

  // Also writes the assembled cartridge to the entry's path, since open() loads the game from
  // disk.
  rom_manager::RomEntry entry_for(Cart kind) {
    rom_manager::RomEntry e;
    e.id = "5a7e";
    e.title = "Saves Test";
    e.path = dir / "roms" / "5a7e" / "saves.gb";
    e.system = rom_manager::System::GameBoy;
    write_file(e.path, test_support::roms::game_boy_battery_cart(kind));
    return e;
  }

  // Returns null after recording the failure, so callers check the pointer with ASSERT_TRUE before
  // using it. The error texts are evaluated only when a check fails, as gtest skips the streamed
  // part otherwise.
  std::unique_ptr<RetroCore> open(const rom_manager::RomEntry& entry) {
    libretro::core::OpenOptions options;
    options.cores_dir = CARTVALE_TEST_CORES_DIR;
    options.core_id = core_id;
    options.system_dir = dir / "bios";
    options.save_dir = saves();
    auto core = RetroCore::open(options);
    EXPECT_TRUE(core) << core.error().text();
    if (!core) return nullptr;
    auto loaded = (*core)->load_game(entry.path);
    EXPECT_TRUE(loaded) << loaded.error().text();
    return loaded ? std::move(*core) : nullptr;
  }

  static void run(RetroCore& core, int frames) {
    for (int i = 0; i < frames; ++i) core.step();
  }
};

}  // namespace

TEST_F(GambatteSaves, GameWritesItsSaveRamAndTheJobSavesIt) {
  auto entry = entry_for(Cart::SaveRam);
  auto core = open(entry);
  ASSERT_TRUE(core);
  // Comes after the game is loaded and before the first frame, so that the program starts with its
  // saved contents. The result is kept and given to each build_save_job call, which decides from
  // it what has changed.
  auto files = battery::load_all(saves(), entry.id, core_id, *core);
  ASSERT_TRUE(files) << files.error().text();
  ASSERT_EQ(region_of(*core, battery::SAVE_RAM).size(), 8192u);
  EXPECT_TRUE(region_of(*core, battery::RTC).empty());

  run(*core, 10);
  ASSERT_EQ(region_of(*core, battery::SAVE_RAM)[0], 0x42);
  auto job = build_save_job(*core, *files, entry, store, core_id, false);
  ASSERT_EQ(job.battery_writes.size(), 1u);
  ASSERT_TRUE(job.run());
  std::string saved = read_file(srm());
  ASSERT_EQ(saved.size(), 8192u);
  EXPECT_EQ(saved[0], '\x42');
  EXPECT_FALSE(fs::exists(rtc()));

  // Nothing changed since: the next save writes nothing.
  run(*core, 10);
  EXPECT_TRUE(build_save_job(*core, *files, entry, store, core_id, false).battery_writes.empty());

  // A second run of the game finds its save RAM again. A core library holds
  // one game at a time in a process.
  core.reset();
  auto again = open(entry);
  ASSERT_TRUE(again);
  auto reloaded = battery::load_all(saves(), entry.id, core_id, *again);
  ASSERT_TRUE(reloaded);
  // The test has stepped no frame on this core, so the 0x42 was read from the file and not written
  // again by the program.
  EXPECT_EQ(region_of(*again, battery::SAVE_RAM)[0], 0x42);
}

TEST_F(GambatteSaves, LongerFileIsSetAsideAsOldBeforeTheFirstWrite) {
  auto entry = entry_for(Cart::SaveRam);
  // Four times the 8192 bytes that the core takes. The marker at index 8192 is the first byte
  // beyond them, so the region must hold 0x11 throughout and only the file set aside still has the
  // 0x77.
  std::string big(32768, '\x11');
  big[8192] = '\x77';
  write_file(srm(), big);
  auto core = open(entry);
  ASSERT_TRUE(core);

  // Created before load_all, which logs the warning checked below.
  test_support::LogCapture log;
  auto files = battery::load_all(saves(), entry.id, core_id, *core);
  ASSERT_TRUE(files);
  EXPECT_TRUE(log.contains("cartvale::battery|warning|" + srm().string() +
                           ": the core took 8192 of 32768 bytes"));
  EXPECT_EQ(region_of(*core, battery::SAVE_RAM), Bytes(8192, 0x11));

  run(*core, 10);
  auto job = build_save_job(*core, *files, entry, store, core_id, false);
  ASSERT_EQ(job.battery_writes.size(), 1u);
  // The 24576 bytes that the core did not take exist only in this file, so it is renamed instead
  // of being overwritten.
  EXPECT_TRUE(job.battery_writes[0].set_aside);
  ASSERT_TRUE(job.run());

  // The plain name is a prefix of the set-aside one and so sorts first: index 0 is the new file,
  // index 1 the old.
  auto names = names_in(srm().parent_path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "gambatte.srm");
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(gambatte\.srm\.old-[0-9]+)"))) << names[1];
  EXPECT_EQ(read_file(srm().parent_path() / names[1]), big);
  std::string saved = read_file(srm());
  ASSERT_EQ(saved.size(), 8192u);
  EXPECT_EQ(saved[0], '\x42');
  EXPECT_EQ(saved[1], '\x11');
}

TEST_F(GambatteSaves, FreshClockCartridgeWritesOnlyTheClock) {
  auto entry = entry_for(Cart::Clock);
  auto core = open(entry);
  ASSERT_TRUE(core);
  auto files = battery::load_all(saves(), entry.id, core_id, *core);
  ASSERT_TRUE(files);
  // This cartridge has a clock but no save RAM. An empty region must lead to no write, so the
  // folder listing below may not show an empty gambatte.srm.
  EXPECT_TRUE(region_of(*core, battery::SAVE_RAM).empty());
  ASSERT_FALSE(region_of(*core, battery::RTC).empty());
  run(*core, 5);
  auto job = build_save_job(*core, *files, entry, store, core_id, false);
  ASSERT_EQ(job.battery_writes.size(), 1u);
  EXPECT_EQ(job.battery_writes[0].path, rtc());
  ASSERT_TRUE(job.run());
  EXPECT_EQ(names_in(rtc().parent_path()), std::vector<std::string>{"gambatte.rtc"});
  EXPECT_EQ(read_file(rtc()).size(), region_of(*core, battery::RTC).size());
}

// The counter cartridge's save RAM depends on how many frames have run, which makes it a measure
// of the machine's position. The state is taken after 30 further frames and compared 20 frames
// later.
TEST_F(GambatteSaves, ResumePointOnDiskBringsAFreshCoreToTheSamePlace) {
  auto entry = entry_for(Cart::Counter);
  auto first = open(entry);
  ASSERT_TRUE(first);
  auto files = battery::load_all(saves(), entry.id, core_id, *first);
  ASSERT_TRUE(files);
  run(*first, 30);

  // With true as the last argument the job also carries a serialized state, taken now and not when
  // the job runs.
  auto job = build_save_job(*first, *files, entry, store, core_id, true);
  ASSERT_TRUE(job.state);
  ASSERT_TRUE(job.run());
  // Copied because the core it comes from is destroyed before the store needs the version.
  const std::string version = first->info().library_version;
  run(*first, 20);
  const Bytes expected = region_of(*first, battery::SAVE_RAM);
  // A core library holds one game at a time in a process.
  first.reset();

  // A fresh core started from the beginning is somewhere else after 20 frames ...
  auto fresh = open(entry);
  ASSERT_TRUE(fresh);
  run(*fresh, 20);
  EXPECT_NE(region_of(*fresh, battery::SAVE_RAM), expected);
  fresh.reset();

  // ... while one started from the resume point reaches the same save RAM.
  auto resumed = open(entry);
  ASSERT_TRUE(resumed);
  auto again = battery::load_all(saves(), entry.id, core_id, *resumed);
  ASSERT_TRUE(again);
  auto loaded = store.load(entry, core_id, version);
  ASSERT_TRUE(loaded) << loaded.error().text();
  // There are two layers to check before the double dereference: the result holds an error, and
  // the optional inside it is empty when there is no resume point.
  ASSERT_TRUE(*loaded);
  ASSERT_TRUE(resumed->load_startup_state(core_id, **loaded));
  run(*resumed, 20);
  EXPECT_EQ(region_of(*resumed, battery::SAVE_RAM), expected);

  // Another core version refuses the file instead of handing it over.
  auto newer = store.load(entry, core_id, version + "-next");
  ASSERT_FALSE(newer);
  EXPECT_EQ(newer.error().text(), "it was made by version " + version + " of the emulator core");
}
