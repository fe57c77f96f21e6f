#include <gtest/gtest.h>

#include <regex>

#include "core/emulator.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using core::emulator::SaveJob;
using core::emulator::StaleResume;
using core::emulator::StateWrite;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  if (!fs::exists(folder)) return out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

class SaveJobRun : public ::testing::Test {
 protected:
  TempDir dir;
  save_states::SaveStateStore store{dir.path()};
  rom_manager::RomEntry entry = [&] {
    rom_manager::RomEntry e;
    e.id = "ab12";
    e.title = "Quest (USA)";
    e.path = dir / "roms" / "ab12" / "Quest.gb";
    e.system = rom_manager::System::GameBoy;
    return e;
  }();
  fs::path srm = dir / "saves" / "ab12" / "gambatte.srm";
  fs::path rtc = dir / "saves" / "ab12" / "gambatte.rtc";
  fs::path resume = dir / "states" / "ab12" / "gambatte.resume";

  battery::BatteryWrite write_of(const fs::path& path, Bytes bytes) {
    return battery::BatteryWrite{path, std::move(bytes), false, nullptr};
  }
  StateWrite state_of(Bytes bytes) {
    return StateWrite{entry, store, "gambatte_libretro", "v0.5.0", std::move(bytes)};
  }
  SaveJob job() {
    SaveJob j;
    j.title = "Quest";
    return j;
  }
};

}  // namespace

TEST_F(SaveJobRun, WritesBatteryFilesThenTheResumePoint) {
  SaveJob j = job();
  j.battery_writes = {write_of(srm, {0x42, 0}), write_of(rtc, {1, 2, 3, 4, 5, 6, 7, 8})};
  j.state = state_of({9, 8, 7});
  ASSERT_TRUE(j.run());
  EXPECT_EQ(read_file(srm), std::string("\x42\0", 2));
  EXPECT_EQ(read_file(rtc), "\x01\x02\x03\x04\x05\x06\x07\x08");
  EXPECT_EQ(store.load(entry, "gambatte_libretro", "v0.5.0").value().value(), (Bytes{9, 8, 7}));
}

TEST_F(SaveJobRun, EveryWriteIsTriedAndTheFirstFailureIsReported) {
  fs::create_directories(srm / "x");
  SaveJob j = job();
  j.battery_writes = {write_of(srm, {1}), write_of(rtc, {2})};
  j.state = state_of({3});
  auto result = j.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not save Quest: Is a directory");
  EXPECT_EQ(read_file(rtc), "\x02");
  EXPECT_TRUE(store.load(entry, "gambatte_libretro", "v0.5.0").value());

  // The resume point's failure comes after the battery files'.
  fs::remove_all(srm);
  fs::remove(resume);
  fs::create_directories(resume / "x");
  auto later = j.run();
  ASSERT_FALSE(later);
  EXPECT_TRUE(std::regex_match(later.error(), std::regex("Could not save Quest: .+")));
  EXPECT_EQ(read_file(srm), "\x01");
}

TEST_F(SaveJobRun, JobWithoutAnythingSucceeds) {
  EXPECT_TRUE(job().run());
  EXPECT_FALSE(fs::exists(dir / "saves"));
  EXPECT_FALSE(fs::exists(dir / "states"));
}

// A resume point older than the battery files written now would bring back
// older save RAM at the next launch, which the next save would then write
// over the newer battery file.
TEST_F(SaveJobRun, UnrenewedResumePointIsSetAsideWhenBatteryFilesAreWritten) {
  ASSERT_TRUE(store.save(entry, "gambatte_libretro", "v0.5.0", Bytes{1}));

  // The core could not serialize: battery files are written, the stale resume
  // point goes aside, and the save succeeds.
  SaveJob j = job();
  j.battery_writes = {write_of(srm, {0x42})};
  j.stale_resume = StaleResume{store, entry.id, "gambatte_libretro"};
  ASSERT_TRUE(j.run());
  EXPECT_EQ(read_file(srm), "\x42");
  auto names = names_in(resume.parent_path());
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(std::regex_match(names[0], std::regex(R"(gambatte\.resume\.old-[0-9]+)")));
  EXPECT_FALSE(store.load(entry, "gambatte_libretro", "v0.5.0").value());
}

TEST_F(SaveJobRun, UnrenewedResumePointIsSetAsideEvenWithoutBatteryWrites) {
  // Battery files written by an earlier save of this run (a restart, say) may
  // already be newer than the resume point.
  ASSERT_TRUE(store.save(entry, "gambatte_libretro", "v0.5.0", Bytes{1}));
  SaveJob j = job();
  j.stale_resume = StaleResume{store, entry.id, "gambatte_libretro"};
  ASSERT_TRUE(j.run());
  EXPECT_FALSE(store.load(entry, "gambatte_libretro", "v0.5.0").value());
}

TEST_F(SaveJobRun, StaleResumePointThatCannotBeMovedFailsTheJob) {
  // A stem so long that the set-aside name no longer fits: the rename fails.
  const std::string stem(240, 's');
  write_file(resume.parent_path() / (stem + ".resume"), "old");
  SaveJob j = job();
  j.battery_writes = {write_of(srm, {0x42})};
  j.stale_resume = StaleResume{store, entry.id, stem};
  auto result = j.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "Could not save Quest: File name too long");
  // The battery file is written all the same.
  EXPECT_EQ(read_file(srm), "\x42");
}

TEST_F(SaveJobRun, FailedResumeWriteSetsTheOldOneAside) {
  // A legacy pair that the failed write cannot replace.
  write_file(dir / "states" / "ab12" / "gambatte.state", "\x01");
  write_file(dir / "states" / "ab12" / "gambatte.meta.json",
             R"({"format_version":1,"rom_id":"ab12","core_name":"gambatte_libretro",)"
             R"("core_version":"v0.5.0","rom_path":"roms/ab12/Quest.gb"})");
  ASSERT_TRUE(store.load(entry, "gambatte_libretro", "v0.5.0").value());
  // A folder in the resume file's place makes its write fail.
  fs::create_directories(resume / "x");

  SaveJob j = job();
  j.battery_writes = {write_of(srm, {0x42})};
  j.state = state_of({7});
  auto result = j.run();
  ASSERT_FALSE(result);
  EXPECT_EQ(read_file(srm), "\x42");
  EXPECT_FALSE(store.load(entry, "gambatte_libretro", "v0.5.0").value());
  for (const auto& name : names_in(resume.parent_path()))
    EXPECT_TRUE(std::regex_search(name, std::regex(R"(\.old-[0-9]+$)"))) << name;
}
