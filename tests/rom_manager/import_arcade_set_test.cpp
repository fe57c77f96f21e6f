/*
 * Checks how a detected Neo Geo set, from a folder or a ZIP, becomes one library game with one
 * archive, and how BIOS images found with it are staged. The fixture's helpers write the input,
 * run the detection and hand the result to import_arcade_set(), which changes library_ and
 * summary_ in place. Both last for a whole test, so the counts add up over several imports unless
 * a test resets a field. The environment variables point into the same temporary folder as data().
 */
#include "rom_manager/import_arcade_set.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "import_support.h"
#include "rom_manager/bios.h"
#include "rom_manager/game_id.h"
#include "support/log_capture.h"
#include "support/temp_dir.h"
#include "support/zip_tool.h"

namespace fs = std::filesystem;
namespace arcade_set = rom_manager::arcade_set;
using import_support::tally;
using rom_manager::Library;
using rom_manager::RomEntry;
using rom_manager::System;
using rom_manager::import::import_arcade_set;
using rom_manager::import::ImportSummary;
using test_support::LogCapture;
using test_support::read_file;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using test_support::zip_members;

namespace {

// Compared as a whole with the summary's notice, so a change of wording there has to be made here
// too.
constexpr const char* BIOS_NOTICE =
    "Neo Geo system BIOS (neogeo.zip) added to the BIOS folder. FBNeo needs it to boot.";

class SetImport : public ::testing::Test {
 protected:
  SetImport()
      : data_env_("CARTVALE_DATA_DIR", data().string()),
        root_env_("CARTVALE_ROOT", (tmp_ / "root").string()),
        legacy_env_("HOLLOWFEN_ROOT", std::nullopt) {}

  fs::path data() const { return tmp_ / "data"; }

  // A folder named `name` with chips and BIOS images, recognised.
  arcade_set::DetectedArcadeSet folder_set(const std::string& name,
                                           const std::vector<std::string>& extra = {}) {
    const fs::path dir = tmp_ / "in" / name;
    // Calling this again with the same name rewrites the same chips with the same contents. Other
    // files already in the folder stay, and one test below relies on that to slip in a neogeo.zip.
    for (const char* chip : {"201-p1.p1", "201-c1.c1", "201-c2.c2", "201-m1.m1", "201-s1.s1"})
      write_file(dir / chip, std::string("chip ") + chip);
    for (const std::string& file : extra) write_file(dir / file, "image " + file);
    auto set = arcade_set::detect_neogeo_dir(dir);
    EXPECT_TRUE(set);
    // ASSERT_TRUE cannot be used in a function that returns a value, so a failed detection is
    // recorded by EXPECT_TRUE and an empty set is returned to let the test go on.
    return set.value_or(arcade_set::DetectedArcadeSet{});
  }

  arcade_set::DetectedArcadeSet zip_set(const std::string& file_name) {
    const fs::path parts = tmp_ / "parts";
    // The contents are the bare chip names, without the "chip " prefix of folder_set(), and there
    // are three chips instead of five. A ZIP therefore never has the contents of the folder set of
    // the same name.
    for (const char* chip : {"201-p1.p1", "201-c1.c1", "201-s1.s1"}) write_file(parts / chip, chip);
    EXPECT_TRUE(
        zip_members(tmp_ / "in" / file_name, parts, {"201-p1.p1", "201-c1.c1", "201-s1.s1"}));
    auto set = arcade_set::detect_neogeo_zip(tmp_ / "in" / file_name);
    EXPECT_TRUE(set);
    return set.value_or(arcade_set::DetectedArcadeSet{});
  }

  // The id depends on the set name alone, not on the input's path or contents. It is written in
  // hex without leading zeros.
  static std::string id_of(const std::string& set_name) {
    return fmt::format("{:x}", rom_manager::hash_path("arcade:Neo Geo:" + set_name));
  }

  // Must stay the first member: members are built in declaration order, and the initialiser of
  // data_env_ already calls data(), which reads tmp_. Destruction runs the other way, so the
  // environment guards go before the folder does.
  TempDir tmp_;
  ScopedEnv data_env_;
  ScopedEnv root_env_;
  ScopedEnv legacy_env_;
  Library library_;
  ImportSummary summary_;
};

TEST_F(SetImport, FolderSetBecomesOneGameWithItsArchive) {
  // A fixed value rather than a computed one. id_of() follows the same recipe as the import, so
  // only this literal would notice a change in the hash, which would cut existing libraries off
  // from their ids.
  EXPECT_EQ(id_of("mslug"), "a59b1530bb2d4043");
  import_arcade_set(folder_set("mslug"), data(), library_, summary_);

  EXPECT_EQ(tally(summary_), "games 1");
  ASSERT_EQ(library_.roms.size(), 1u);
  const RomEntry& game = library_.roms[0];
  EXPECT_EQ(game.id, "a59b1530bb2d4043");
  EXPECT_EQ(game.title, "Metal Slug - Super Vehicle-001");
  EXPECT_EQ(game.path, data() / "roms/a59b1530bb2d4043/mslug.zip");
  EXPECT_EQ(game.system, System::NeoGeo);
  // The three optional fields have to be empty for a newly imported set.
  EXPECT_FALSE(game.content_hash || game.multi_disc || game.last_played);
  EXPECT_TRUE(fs::is_regular_file(game.path));
}

TEST_F(SetImport, TheSameSetTwiceIsADuplicateAndWritesNothing) {
  import_arcade_set(folder_set("mslug"), data(), library_, summary_);
  const fs::path archive = library_.roms.at(0).path;
  const std::string bytes = read_file(archive);
  // Equal bytes could also come from writing the archive again, so the write time is kept too:
  // unchanged, it shows that the file was left alone.
  const auto written = fs::last_write_time(archive);

  // Again from the folder, then as a ZIP of another content: the id is the
  // set name's, so both are the game already there.
  import_arcade_set(folder_set("mslug"), data(), library_, summary_);
  // The upper-case file name has to give the set name "mslug", or this would count as a second
  // game.
  import_arcade_set(zip_set("MSLUG.ZIP"), data(), library_, summary_);
  EXPECT_EQ(tally(summary_), "games 1, duplicates 2");
  EXPECT_EQ(library_.roms.size(), 1u);
  EXPECT_EQ(read_file(archive), bytes);
  EXPECT_EQ(fs::last_write_time(archive), written);
}

TEST_F(SetImport, ZipInputsAreCopiedUnderTheSetName) {
  const auto mslug = zip_set("MSLUG.ZIP");
  import_arcade_set(mslug, data(), library_, summary_);
  const fs::path archive = data() / "roms" / id_of("mslug") / "mslug.zip";
  // The stored archive equals the input byte for byte, so a ZIP is copied and not packed again.
  // Only its name changes, to the lower-case set name.
  EXPECT_EQ(read_file(archive), read_file(tmp_ / "in/MSLUG.ZIP"));

  // A name that is no known set is turned into one: "Metal Slug (Japan)" becomes
  // "metal_slug_japan", where the space and bracket together give one underscore and the closing
  // bracket gives none. The title keeps the original spelling.
  import_arcade_set(zip_set("Metal Slug (Japan).zip"), data(), library_, summary_);
  ASSERT_EQ(library_.roms.size(), 2u);
  EXPECT_EQ(library_.roms[1].id, id_of("metal_slug_japan"));
  EXPECT_EQ(library_.roms[1].title, "Metal Slug (Japan)");
  EXPECT_EQ(library_.roms[1].path,
            data() / "roms" / id_of("metal_slug_japan") / "metal_slug_japan.zip");
  EXPECT_EQ(read_file(library_.roms[1].path), read_file(tmp_ / "in/Metal Slug (Japan).zip"));
}

TEST_F(SetImport, AGameWhoseArchiveWentMissingIsRestored) {
  RomEntry kept;
  kept.id = id_of("mslug");
  kept.title = "My own title";
  // This file is never written, so the entry has the right id but no archive, which is what makes
  // the import a restore and not a duplicate. The path then moves to the current name, mslug.zip,
  // while title and last_played stay as they were.
  kept.path = data() / "roms" / kept.id / "old-name.zip";
  kept.system = System::NeoGeo;
  kept.last_played = 1234;
  library_.roms.push_back(kept);

  import_arcade_set(folder_set("mslug"), data(), library_, summary_);
  EXPECT_EQ(tally(summary_), "restored 1");
  ASSERT_EQ(library_.roms.size(), 1u);
  EXPECT_EQ(library_.roms[0].title, "My own title");
  EXPECT_EQ(library_.roms[0].last_played, 1234u);
  EXPECT_EQ(library_.roms[0].path, data() / "roms" / kept.id / "mslug.zip");
  EXPECT_TRUE(fs::is_regular_file(library_.roms[0].path));
}

TEST_F(SetImport, AChipThatCannotBeReadSkipsTheSetUntilItCanBe) {
  RomEntry lost;
  lost.id = id_of("mslug");
  lost.title = "Metal Slug";
  lost.path = data() / "roms" / lost.id / "mslug.zip";
  lost.system = System::NeoGeo;
  library_.roms.push_back(lost);

  // With these four images the BIOS would be complete, so the missing neogeo.zip below is due to
  // the failed packaging and not to a lack of images.
  auto set = folder_set("mslug", {"sfix.sfix", "sm1.sm1", "sp-s2.sp1", "000-lo.lo"});
  // The chip is moved away after detection, so the set still lists a file that can no longer be
  // opened.
  const fs::path chip = set.files.at(2);
  fs::rename(chip, tmp_ / "aside");
  {
    LogCapture log;
    import_arcade_set(set, data(), library_, summary_);
    EXPECT_TRUE(
        log.contains("cartvale::rom_manager::import|warning|failed to package arcade set "
                     "Metal Slug - Super Vehicle-001: "));
  }
  EXPECT_EQ(tally(summary_), "skipped 1");
  EXPECT_FALSE(fs::exists(lost.path));
  EXPECT_FALSE(fs::exists(rom_manager::bios::bios_dir() / "neogeo.zip"));  // not staged

  // Nothing half-written stands in the archive's place: once the chip is
  // back, the next import restores the game instead of calling it a duplicate.
  fs::rename(tmp_ / "aside", chip);
  import_arcade_set(set, data(), library_, summary_);
  // The skip of the first attempt is still in summary_, so the counters are checked one by one
  // instead of through tally().
  EXPECT_EQ(summary_.restored, 1u);
  EXPECT_EQ(summary_.duplicates, 0u);
  EXPECT_TRUE(fs::is_regular_file(lost.path));
}

TEST_F(SetImport, BiosImagesAreCountedOnceTheyMakeACompleteArchive) {
  LogCapture log;
  // The first set brings only half of the BIOS: the game is imported, the
  // images wait, nothing is counted or announced.
  import_arcade_set(folder_set("mslug", {"sfix.sfix", "sp-s2.sp1"}), data(), library_, summary_);
  EXPECT_EQ(tally(summary_), "games 1");
  EXPECT_TRUE(
      log.contains("cartvale::rom_manager::import|warning|failed to stage Neo Geo BIOS: "
                   "Incomplete Neo Geo BIOS archive"));
  const fs::path bios = rom_manager::bios::bios_dir();
  EXPECT_FALSE(fs::exists(bios / "neogeo.zip"));

  // The second brings the rest: all four are packed, its two are counted.
  import_arcade_set(folder_set("garou", {"000-lo.lo", "sm1.sm1"}), data(), library_, summary_);
  // Counts run on from the first import: one game for each set so far.
  EXPECT_EQ(summary_.games, 2u);
  EXPECT_EQ(summary_.bios_files, 2u);
  EXPECT_EQ(summary_.notice, BIOS_NOTICE);
  EXPECT_TRUE(fs::is_regular_file(bios / "neogeo.zip"));

  // Later BIOS images are left alone and no notice is set again.
  summary_.notice.reset();
  import_arcade_set(folder_set("kof98", {"uni-bios_4_0.rom"}), data(), library_, summary_);
  EXPECT_EQ(summary_.games, 3u);
  // Still 2, the count left by the second import: the image in this set adds nothing once the
  // archive exists.
  EXPECT_EQ(summary_.bios_files, 2u);
  EXPECT_EQ(summary_.notice, std::nullopt);
}

TEST_F(SetImport, AnIncompleteNeoGeoZipStillImportsTheGame) {
  const fs::path parts = tmp_ / "bios-parts";
  write_file(parts / "sfix.sfix", "s");
  const auto set_dir = tmp_ / "in/mslug";
  // Put into the folder that folder_set("mslug") fills below, so the archive is found together
  // with the chips. It holds one image only, too few for a BIOS, and the game must be imported all
  // the same.
  ASSERT_TRUE(zip_members(set_dir / "neogeo.zip", parts, {"sfix.sfix"}));
  LogCapture log;
  import_arcade_set(folder_set("mslug"), data(), library_, summary_);
  EXPECT_EQ(tally(summary_), "games 1");
  EXPECT_TRUE(log.contains("failed to stage Neo Geo BIOS: Incomplete Neo Geo BIOS archive"));
}

}  // namespace
