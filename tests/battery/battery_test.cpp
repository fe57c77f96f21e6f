/*
 * Covers how a save file fills a core's memory region, when that region counts as changed, and how
 * the change reaches the disk. The constructor or load() sets the last written copy, collect()
 * compares the region with it and may hand back a write, and the write's run() does the file work.
 * collect() records the new bytes at once, before run(), so after a failed write the same bytes
 * are collected again only if forget_last_written() is called first.
 */
#include "battery/battery.h"

#include <gtest/gtest.h>

#include <regex>

#include "support/log_capture.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
using battery::BatteryFile;
using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

namespace {

using Bytes = std::vector<uint8_t>;

std::string str(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Sorted because directory iteration has no fixed order, and the tests pick names by index.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) out.push_back(e.path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

// The core's name loses a "_libretro" ending and is otherwise kept: "gambatte_libretro" gives
// "gambatte", while "geolith_mvs" stays whole. The kind of region picks the extension.
TEST(BatteryPaths, OneFolderPerGameOneFilePerCore) {
  fs::path saves = "/data/saves";
  EXPECT_EQ(battery::file_path(saves, "ab12", "gambatte_libretro", battery::SAVE_RAM).value(),
            fs::path("/data/saves/ab12/gambatte.srm"));
  EXPECT_EQ(battery::file_path(saves, "ab12", "mgba_libretro", battery::RTC).value(),
            fs::path("/data/saves/ab12/mgba.rtc"));
  EXPECT_EQ(battery::file_path(saves, "ab12", "geolith_mvs", battery::SAVE_RAM).value(),
            fs::path("/data/saves/ab12/geolith_mvs.srm"));
  // The ID becomes a folder name, so an empty one, a parent step or a separator is refused. "a.b"
  // shows that a single dot is enough for that.
  for (std::string bad : {"", "..", "../ab12", "a/b", "a.b"}) {
    auto refused = battery::file_path(saves, bad, "gambatte_libretro", battery::SAVE_RAM);
    ASSERT_FALSE(refused) << bad;
    EXPECT_EQ(refused.error().message, "invalid game ID");
  }
  // The core's name is checked as well, not just the game ID.
  EXPECT_FALSE(battery::file_path(saves, "ab12", "..", battery::SAVE_RAM));
}

TEST(BatteryLoad, MissingFiles) {
  TempDir dir;
  Bytes sram = {1, 2, 3, 4};
  auto srm = BatteryFile::load(dir / "g.srm", battery::SAVE_RAM, sram);
  ASSERT_TRUE(srm);
  EXPECT_EQ(sram, (Bytes{1, 2, 3, 4}));
  // The save RAM's power-on content counts as written, so it is not saved
  // until the game changes it ...
  EXPECT_EQ(srm->last_written(), sram);
  EXPECT_FALSE(srm->set_aside_first());
  EXPECT_FALSE(srm->collect(sram));

  // ... while the clock is written at the first save.
  Bytes clock = {7, 7, 7, 7, 7, 7, 7, 7};
  auto rtc = BatteryFile::load(dir / "g.rtc", battery::RTC, clock);
  ASSERT_TRUE(rtc);
  EXPECT_FALSE(rtc->last_written());
  auto write = rtc->collect(clock);
  ASSERT_TRUE(write);
  EXPECT_EQ(write->path, dir / "g.rtc");
  EXPECT_EQ(write->bytes, clock);
  EXPECT_FALSE(write->set_aside);
  EXPECT_FALSE(rtc->collect(clock));

  // Without a region nothing is ever written.
  auto none = BatteryFile::load(dir / "n.rtc", battery::RTC, {});
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->collect({}));
  auto none_srm = BatteryFile::load(dir / "n.srm", battery::SAVE_RAM, {});
  ASSERT_TRUE(none_srm);
  // A missing save RAM file leaves an empty copy here, not nullopt, as the empty region itself
  // counts as written.
  EXPECT_EQ(none_srm->last_written(), Bytes{});
  EXPECT_FALSE(none_srm->collect({}));
}

TEST(BatteryLoad, FileFillsTheRegionFromTheStart) {
  TempDir dir;
  write_file(dir / "g.srm", "\x10\x20");
  Bytes region = {0, 0, 0, 0xEE};
  test_support::LogCapture log;
  auto file = BatteryFile::load(dir / "g.srm", battery::SAVE_RAM, region);
  ASSERT_TRUE(file);
  // Two bytes in the file replace the first two of the region; the other two keep what the core
  // had there.
  EXPECT_EQ(region, (Bytes{0x10, 0x20, 0, 0xEE}));
  // The copy is the whole region after the fill, not the file's two bytes, so a shorter file is
  // not rewritten until the game changes something.
  EXPECT_EQ(file->last_written(), region);
  EXPECT_FALSE(file->set_aside_first());
  EXPECT_FALSE(log.contains("the core took"));
}

TEST(BatteryLoad, LongerFileIsTakenInPartAndMarkedForSetAside) {
  TempDir dir;
  std::string big(32768, '\0');
  // The value wraps at 256, so index 37 gives 259, stored as 3. Neighbouring bytes differ, and a
  // copy that is off by one byte would show.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  write_file(dir / "g.srm", big);
  Bytes region(8192, 0xFF);
  test_support::LogCapture log;
  auto file = BatteryFile::load(dir / "g.srm", battery::SAVE_RAM, region);
  ASSERT_TRUE(file);
  EXPECT_EQ(str(region), big.substr(0, 8192));
  EXPECT_TRUE(file->set_aside_first());
  EXPECT_TRUE(log.contains("cartvale::battery|warning|" + (dir / "g.srm").string() +
                           ": the core took 8192 of 32768 bytes"));
  // Unchanged, the region is not written, and the long file stays as it is.
  EXPECT_FALSE(file->collect(region));

  // A core without the region takes none of the file and never touches it.
  test_support::LogCapture none_log;
  auto none = BatteryFile::load(dir / "g.srm", battery::SAVE_RAM, {});
  ASSERT_TRUE(none);
  EXPECT_TRUE(none_log.contains(": the core took 0 of 32768 bytes"));
  EXPECT_FALSE(none->collect({}));
  EXPECT_EQ(read_file(dir / "g.srm"), big);
}

TEST(BatteryLoad, UnreadableFileFailsAndWritesNothing) {
  TempDir dir;
  // A folder at the path exists but cannot be read as a file, so load() has to report an error
  // instead of treating the save as missing.
  fs::create_directories(dir / "g.srm");
  Bytes region = {5, 5};
  auto file = BatteryFile::load(dir / "g.srm", battery::SAVE_RAM, region);
  ASSERT_FALSE(file);
  EXPECT_EQ(file.error().path, dir / "g.srm");
  EXPECT_EQ(file.error().text(),
            "could not read the game's save " + (dir / "g.srm").string() + ": Is a directory");
  EXPECT_EQ(region, (Bytes{5, 5}));
  EXPECT_TRUE(fs::is_directory(dir / "g.srm"));
  EXPECT_TRUE(fs::is_empty(dir / "g.srm"));
}

// A region is written when it is not empty and is not the start of the last written copy. With {1,
// 2, 3, 4} as the copy, {1, 2} is not written; with {1, 2} as the copy, {1, 2, 3} is. Without a
// copy, one byte is enough, even a zero.
TEST(BatteryCollect, ChangedRegionRule) {
  struct Case {
    const char* name;
    std::optional<Bytes> last;
    Bytes region;
    bool written;
  };
  const std::vector<Case> cases = {
      {"never written, empty region", std::nullopt, {}, false},
      {"never written, bytes", std::nullopt, {0}, true},
      {"unchanged", Bytes{1, 2, 3}, {1, 2, 3}, false},
      {"one byte changed", Bytes{1, 2, 3}, {1, 9, 3}, true},
      {"start of a longer copy", Bytes{1, 2, 3, 4}, {1, 2}, false},
      {"longer than the copy", Bytes{1, 2}, {1, 2, 3}, true},
      {"empty region after bytes", Bytes{1, 2}, {}, false},
      {"empty copy, bytes", Bytes{}, {1}, true},
  };
  TempDir dir;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a new object and never calls run(), so no file appears and the shared path
    // does not link the cases.
    BatteryFile file(dir / "g.srm", battery::SAVE_RAM, c.last, false);
    auto write = file.collect(c.region);
    EXPECT_EQ(write.has_value(), c.written);
    if (write) {
      EXPECT_EQ(write->bytes, c.region);
      EXPECT_EQ(file.last_written(), c.region);
      // Collected once, the same bytes are not written again.
      EXPECT_FALSE(file.collect(c.region));
    } else {
      // A region that is not written leaves the copy alone: after {1, 2} it still has all four
      // bytes.
      EXPECT_EQ(file.last_written(), c.last);
    }
  }
}

TEST(BatteryCollect, ForgettingMakesTheNextSaveWriteAgain) {
  TempDir dir;
  BatteryFile file(dir / "g.srm", battery::SAVE_RAM, Bytes{1, 2}, false);
  EXPECT_FALSE(file.collect(Bytes{1, 2}));
  file.forget_last_written();
  auto write = file.collect(Bytes{1, 2});
  ASSERT_TRUE(write);
  EXPECT_EQ(write->bytes, (Bytes{1, 2}));
  // A region that is empty is still not written after forgetting.
  file.forget_last_written();
  EXPECT_FALSE(file.collect({}));
}

TEST(BatteryWrite, SetsALongerFileAsideOnceBeforeWriting) {
  TempDir dir;
  fs::path path = dir / "saves" / "ab12" / "gambatte.srm";
  write_file(path, std::string(32768, 'x'));
  // The same state that load() leaves after reading a 32768-byte file into an 8192-byte region:
  // the part taken as the copy, and the set-aside mark.
  BatteryFile file(path, battery::SAVE_RAM, Bytes(8192, 'x'), true);

  Bytes changed(8192, 'x');
  changed[0] = 0x42;
  auto write = file.collect(changed);
  ASSERT_TRUE(write);
  EXPECT_TRUE(write->set_aside);
  ASSERT_TRUE(write->run());
  // Cleared by run() once the old file has been moved, not by collect(), so a failed move can be
  // tried again.
  EXPECT_FALSE(file.set_aside_first());

  auto names = names_in(path.parent_path());
  ASSERT_EQ(names.size(), 2u);
  EXPECT_EQ(names[0], "gambatte.srm");
  // The number at the end differs from run to run, so only its form is checked.
  EXPECT_TRUE(std::regex_match(names[1], std::regex(R"(gambatte\.srm\.old-[0-9]+)"))) << names[1];
  EXPECT_EQ(read_file(path), str(changed));
  EXPECT_EQ(read_file(path.parent_path() / names[1]), std::string(32768, 'x'));

  // The next change is written in place.
  changed[1] = 0x43;
  auto next = file.collect(changed);
  ASSERT_TRUE(next);
  EXPECT_FALSE(next->set_aside);
  ASSERT_TRUE(next->run());
  // Still two files: the second write replaced the save and made no further old copy.
  EXPECT_EQ(names_in(path.parent_path()).size(), 2u);
}

// With the mark set but no file on disk, run() skips the move, clears the mark and writes. It also
// creates the missing game folder.
TEST(BatteryWrite, GoneFileNeedsNoMove) {
  TempDir dir;
  fs::path path = dir / "ab12" / "gambatte.srm";
  BatteryFile file(path, battery::SAVE_RAM, std::nullopt, true);
  auto write = file.collect(Bytes{1});
  ASSERT_TRUE(write && write->set_aside);
  ASSERT_TRUE(write->run());
  EXPECT_FALSE(file.set_aside_first());
  EXPECT_EQ(names_in(path.parent_path()), std::vector<std::string>{"gambatte.srm"});
}

TEST(BatteryWrite, FailedMoveLeavesTheFileAndIsTriedAgain) {
  TempDir dir;
  // A name so long that the set-aside name no longer fits: the move fails,
  // though the file itself is there and readable.
  fs::path path = dir / (std::string(248, 'g') + ".srm");
  write_file(path, "long old save");
  BatteryFile file(path, battery::SAVE_RAM, Bytes{1}, true);
  auto write = file.collect(Bytes{2});
  ASSERT_TRUE(write);
  auto failed = write->run();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "File name too long");
  // The failed move stops run() before it writes, so the old save is not overwritten.
  EXPECT_EQ(read_file(path), "long old save");
  EXPECT_TRUE(file.set_aside_first());

  // collect() has already recorded {2} although nothing reached the disk; without this call the
  // next collect() would find no change.
  file.forget_last_written();
  auto again = file.collect(Bytes{2});
  ASSERT_TRUE(again);
  EXPECT_TRUE(again->set_aside);
}

TEST(BatteryWrite, FolderInTheWayFailsTheWrite) {
  TempDir dir;
  fs::path path = dir / "ab12" / "gambatte.srm";
  fs::create_directories(path / "inside");
  // The set-aside flag is false, so run() goes straight to the write, which cannot replace a
  // folder that has something in it.
  battery::BatteryWrite write{path, Bytes{1, 2}, false, nullptr};
  auto failed = write.run();
  ASSERT_FALSE(failed);
  EXPECT_TRUE(fs::is_directory(path / "inside"));
}
