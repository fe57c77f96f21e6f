// Collecting a save from a running core and loading battery files into it,
// against the scripted test core: regions of any size on demand, a frame
// counter in the save RAM, and cores whose states fail or do not exist.

#include <gtest/gtest.h>

#include <regex>

#include "battery/battery.h"
#include "core/emulator.h"
#include "libretro/core.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using core::emulator::build_save_job;
using libretro::core::RetroCore;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

// Each test gets its own folder, store and entry. A test opens a core, loads the battery files
// into it, builds a save job and runs that job; files that should already exist must be written
// before they are loaded.
class CollectFromCore : public ::testing::Test {
 protected:
  TempDir dir;
  // Built from dir, as is entry below, so dir has to be declared before both.
  save_states::SaveStateStore store{dir.path()};
  rom_manager::RomEntry entry = [&] {
    rom_manager::RomEntry e;
    e.id = "c0ffee";
    e.title = "Legend, The (Europe)";
    e.path = dir / "roms" / "c0ffee" / "game.test";
    e.system = rom_manager::System::GameBoy;
    return e;
  }();
  // The files on disk drop the "_libretro" ending: this stem leads to scripted.srm, scripted.rtc
  // and scripted.resume.
  const std::string stem = "scripted_libretro";
  fs::path saves() const { return dir / "saves"; }
  fs::path srm() const { return saves() / "c0ffee" / "scripted.srm"; }
  fs::path rtc() const { return saves() / "c0ffee" / "scripted.rtc"; }
  fs::path resume() const { return dir / "states" / "c0ffee" / "scripted.resume"; }

  // The scripted core under the id "scripted_libretro", with a game loaded.
  std::unique_ptr<RetroCore> open(const std::string& script,
                                  const char* fixture = CARTVALE_TEST_CORE) {
    // Lives only as long as this call, so the script has to be read by the time the game is
    // loaded.
    ScopedEnv env("CARTVALE_TEST_CORE_SCRIPT", script);
    fs::create_directories(dir / "cores");
    // create_symlink fails if the name is taken, so an old link goes first. Removing a file that
    // is not there is no error.
    fs::remove(dir / "cores" / "scripted_libretro.so");
    fs::create_symlink(fixture, dir / "cores" / "scripted_libretro.so");
    libretro::core::OpenOptions options;
    options.cores_dir = dir / "cores";
    options.core_id = "scripted_libretro";
    options.system_dir = dir / "bios";
    options.save_dir = saves();
    auto core = RetroCore::open(options);
    // The streamed text is evaluated only when the check fails, so error() is not called on a core
    // that opened.
    EXPECT_TRUE(core) << core.error().text();
    if (!core) return nullptr;
    write_file(entry.path, "GAME");
    auto loaded = (*core)->load_game(entry.path);
    EXPECT_TRUE(loaded) << loaded.error().text();
    // The explicit move is needed because the pointer sits inside the expected value and cannot be
    // copied out.
    return std::move(*core);
  }
};

}  // namespace

TEST_F(CollectFromCore, FreshGameWritesTheClockFirstAndSaveRamOnceChanged) {
  auto core = open("sram=64 rtc=8");
  ASSERT_TRUE(core);
  auto files = battery::load_all(saves(), entry.id, stem, *core);
  ASSERT_TRUE(files) << files.error().text();
  // Both regions get an entry although neither file exists yet, with the save RAM before the
  // clock.
  ASSERT_EQ(files->size(), 2u);
  EXPECT_EQ((*files)[0].path(), srm());
  EXPECT_EQ((*files)[1].path(), rtc());

  // Nothing ran yet: only the clock, which was never written, is saved.
  auto first = build_save_job(*core, *files, entry, store, stem, false);
  ASSERT_EQ(first.battery_writes.size(), 1u);
  EXPECT_EQ(first.battery_writes[0].path, rtc());
  // The region in brackets is dropped and the article moves to the front: "Legend, The (Europe)"
  // becomes "The Legend".
  EXPECT_EQ(first.title, "The Legend");
  EXPECT_FALSE(first.state);
  ASSERT_TRUE(first.run());
  EXPECT_FALSE(fs::exists(srm()));
  EXPECT_EQ(read_file(rtc()), std::string(8, '\0'));

  // The core writes its frame counter into the save RAM.
  core->step();
  core->step();
  auto second = build_save_job(*core, *files, entry, store, stem, false);
  // The clock has not changed since the first job, so this time the save RAM is the only write.
  ASSERT_EQ(second.battery_writes.size(), 1u);
  EXPECT_EQ(second.battery_writes[0].path, srm());
  ASSERT_TRUE(second.run());
  std::string saved = read_file(srm());
  ASSERT_EQ(saved.size(), 64u);
  EXPECT_NE(saved[0], '\0');

  // Unchanged since: nothing to write.
  EXPECT_TRUE(build_save_job(*core, *files, entry, store, stem, false).battery_writes.empty());
  // After a failed save every region is written again.
  for (auto& file : *files) file.forget_last_written();
  // Both regions count again although neither has changed, because there is no earlier content
  // left to compare with.
  EXPECT_EQ(build_save_job(*core, *files, entry, store, stem, false).battery_writes.size(), 2u);
}

TEST_F(CollectFromCore, StoredFilesGoIntoTheRegions) {
  write_file(srm(), "\x07\x08\x09");
  write_file(rtc(), std::string(8, '\x05'));
  auto core = open("sram=16 rtc=8");
  ASSERT_TRUE(core);
  auto files = battery::load_all(saves(), entry.id, stem, *core);
  ASSERT_TRUE(files);
  auto region = core->battery_region(battery::SAVE_RAM);
  ASSERT_TRUE(region);
  // A file shorter than its region fills the start, and the rest stays zero: three bytes in a
  // region of 16 give 7, 8, 9, 0.
  EXPECT_EQ(Bytes(region->begin(), region->begin() + 4), (Bytes{7, 8, 9, 0}));
  auto clock = core->battery_region(battery::RTC);
  ASSERT_TRUE(clock);
  EXPECT_EQ(Bytes(clock->begin(), clock->end()), Bytes(8, 5));
  // What was loaded counts as already written, so a game that has not run yet does not rewrite its
  // own files.
  EXPECT_TRUE(build_save_job(*core, *files, entry, store, stem, false).battery_writes.empty());
}

TEST_F(CollectFromCore, UnreadableFileFailsTheLoadAndWritesNothing) {
  write_file(srm(), "\x07");
  // A folder in the place of the clock file makes reading fail even when the tests run as root,
  // which a file without permissions would not.
  fs::create_directories(rtc());
  auto core = open("sram=16 rtc=8");
  ASSERT_TRUE(core);
  auto files = battery::load_all(saves(), entry.id, stem, *core);
  ASSERT_FALSE(files);
  EXPECT_EQ(files.error().text(),
            "could not read the game's save " + rtc().string() + ": Is a directory");
  EXPECT_EQ(read_file(srm()), "\x07");
  EXPECT_TRUE(fs::is_empty(rtc()));

  // This id would lead out of the saves folder, so it is refused by its form, whatever is on the
  // disk.
  entry.id = "../c0ffee";
  auto refused = battery::load_all(saves(), entry.id, stem, *core);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().error.message, "invalid game ID");
}

TEST_F(CollectFromCore, JobCarriesTheCoreStateAndVersion) {
  auto core = open("sram=16 version=2.5");
  ASSERT_TRUE(core);
  auto files = battery::load_all(saves(), entry.id, stem, *core);
  ASSERT_TRUE(files);
  core->step();
  auto job = build_save_job(*core, *files, entry, store, stem, true);
  ASSERT_TRUE(job.state);
  EXPECT_EQ(job.state->core_version, "2.5");
  EXPECT_EQ(job.state->save_stem, stem);
  EXPECT_EQ(job.state->entry, entry);
  EXPECT_EQ(job.state->bytes.size(), 16u);
  EXPECT_FALSE(job.stale_resume);
  ASSERT_TRUE(job.run());
  auto loaded = store.load(entry, stem, "2.5");
  // The outer value tells whether reading worked, the inner one whether there was a resume point,
  // and both must hold before the bytes are compared.
  ASSERT_TRUE(loaded && *loaded);
  EXPECT_EQ(**loaded, job.state->bytes);
  EXPECT_TRUE(core->load_state(**loaded));
}

TEST_F(CollectFromCore, FailedSerializeSetsTheOldResumePointAside) {
  ASSERT_TRUE(store.save(entry, stem, "1.0", Bytes{1, 2, 3}));
  // A state size of 0 makes the core's serialize fail, while its save RAM keeps working.
  auto core = open("sram=16 serialize_size=0");
  ASSERT_TRUE(core);
  auto files = battery::load_all(saves(), entry.id, stem, *core);
  ASSERT_TRUE(files);
  core->step();

  test_support::LogCapture log;
  auto job = build_save_job(*core, *files, entry, store, stem, true);
  EXPECT_FALSE(job.state);
  EXPECT_TRUE(job.stale_resume);
  EXPECT_TRUE(log.contains(
      "cartvale::core::emulator|warning|failed to serialize save state for Legend, The "
      "(Europe): "));
  // The battery files are saved, and the old resume point can no longer
  // bring back older save RAM.
  ASSERT_TRUE(job.run());
  EXPECT_TRUE(fs::exists(srm()));
  EXPECT_FALSE(fs::exists(resume()));
  // value() throws on a read error, so the check passes only if the store answers properly that
  // there is no resume point.
  EXPECT_FALSE(store.load(entry, stem, "1.0").value());
  // The old resume point must be renamed, not deleted; the number at its end is matched by pattern
  // because it is not known beforehand.
  bool kept = false;
  for (const auto& e : fs::directory_iterator(resume().parent_path()))
    kept |= std::regex_match(e.path().filename().string(),
                             std::regex(R"(scripted\.resume\.old-[0-9]+)"));
  EXPECT_TRUE(kept);
}

TEST_F(CollectFromCore, CoreWithoutStatesOnlySavesBatteryFiles) {
  ASSERT_TRUE(store.save(entry, stem, "1.0", Bytes{1, 2, 3}));
  auto core = open("sram=16", CARTVALE_TEST_CORE_NO_STATES);
  ASSERT_TRUE(core);
  auto files = battery::load_all(saves(), entry.id, stem, *core);
  ASSERT_TRUE(files);
  core->step();
  test_support::LogCapture log;
  // Asks for a state just as the failing case does. A core that has no states is not a failure,
  // though, so there is no warning and the stored resume point stays where it is.
  auto job = build_save_job(*core, *files, entry, store, stem, true);
  EXPECT_FALSE(job.state);
  EXPECT_FALSE(job.stale_resume);
  EXPECT_FALSE(log.contains("failed to serialize"));
  EXPECT_EQ(job.battery_writes.size(), 1u);
  ASSERT_TRUE(job.run());
  EXPECT_TRUE(fs::exists(resume()));
}

TEST_F(CollectFromCore, RestartSaveHasNoState) {
  auto core = open("sram=16");
  ASSERT_TRUE(core);
  auto files = battery::load_all(saves(), entry.id, stem, *core);
  ASSERT_TRUE(files);
  core->step();
  // The last argument is false, so no state is taken although this core could give one, and no
  // resume point is marked stale. The script has no clock, which leaves one battery write.
  auto job = build_save_job(*core, *files, entry, store, stem, false);
  EXPECT_FALSE(job.state);
  EXPECT_FALSE(job.stale_resume);
  EXPECT_EQ(job.battery_writes.size(), 1u);
}
