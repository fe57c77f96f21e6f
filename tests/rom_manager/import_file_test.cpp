/*
 * Imports single files into a library under a temporary data folder and checks what is left in the
 * library entries, the managed files and the running summary. The fixture passes the same library,
 * summary and cancel flag to each call, so within a test a later import meets the entries of the
 * earlier ones and tally() shows accumulated counts. Tests that need their own progress callback,
 * or the restore step alone, call the import functions directly.
 */
#include "rom_manager/import_file.h"

#include "import_support.h"
#include "rom_manager/game_id.h"
#include "support/log_capture.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using import_support::nes_rom;
using import_support::tally;
using rom_manager::RomEntry;
using rom_manager::System;
using test_support::LogCapture;
using test_support::read_file;

namespace {

class ImportFile : public import_support::ImportTest {
 protected:
  void run(const fs::path& file, float base = 0.75f) {
    import::import_file(file, library_, data(), summary_, recorder(), base, cancel_);
  }
  // The ID a first import gets: the hash of the source path in hex, without padding. Pass the path
  // of the dropped file, not that of the managed copy.
  static std::string path_id(const fs::path& path) {
    return fmt::format("{:x}", rom_manager::hash_path(path));
  }
};

TEST_F(ImportFile, ANewGameIsCopiedIntoItsFolderAndRecorded) {
  const fs::path file = put("Game.nes", nes_rom());
  run(file);
  EXPECT_EQ(tally(summary_), "games 1");
  ASSERT_EQ(library_.roms.size(), 1u);
  const RomEntry& entry = library_.roms[0];
  EXPECT_EQ(entry.id, path_id(file));
  EXPECT_EQ(entry.title, "Game");
  EXPECT_EQ(entry.system, System::Nes);
  EXPECT_EQ(entry.path, data() / "roms" / entry.id / "Game.nes");
  EXPECT_EQ(read_file(entry.path), read_file(file));
  ASSERT_TRUE(entry.content_hash);
  EXPECT_EQ(entry.content_hash->size(), 64u);
}

TEST_F(ImportFile, DuplicatesByPathAndByContent) {
  const fs::path file = put("Game.nes", nes_rom());
  run(file);
  run(file);                                // same path, same content
  run(put("Copy of Game.nes", nes_rom()));  // same content, other name
  EXPECT_EQ(tally(summary_), "games 1, duplicates 2");
  EXPECT_EQ(library_.roms.size(), 1u);

  // An entry without a fingerprint whose file is there is a duplicate without
  // its content being compared.
  const fs::path other = put("Other.nes", nes_rom('b'));
  // The stored file holds other bytes and has another path than the one imported, and content_hash
  // stays unset, so the match can rest only on the ID.
  RomEntry old;
  old.id = path_id(other);
  old.title = "Other";
  old.path = put("elsewhere/Other.nes", "anything");
  old.system = System::Nes;
  library_.roms.push_back(old);
  run(other);
  EXPECT_EQ(summary_.duplicates, 3u);
}

TEST_F(ImportFile, ADifferentGameAtAnEarlierPathGetsItsFingerprintAsId) {
  const fs::path file = put("Game.nes", nes_rom('a'));
  run(file);
  // Overwriting in place keeps the path hash equal to the ID of the first entry, which is
  // therefore taken; only the content tells the two games apart.
  test_support::write_file(file, nes_rom('b'));
  run(file);
  EXPECT_EQ(tally(summary_), "games 2");
  ASSERT_EQ(library_.roms.size(), 2u);
  EXPECT_EQ(library_.roms[1].id, *library_.roms[1].content_hash);
  EXPECT_EQ(library_.roms[1].path, data() / "roms" / library_.roms[1].id / "Game.nes");
}

TEST_F(ImportFile, AMissingGameIsRestoredInItsOwnPlace) {
  const fs::path file = put("Game.nes", nes_rom());
  run(file);
  // A changed title and play time make the comparison with `before` show that a restore keeps what
  // the user did to the entry.
  library_.edit_game(0, [](RomEntry& game) { game.title = "My title"; });
  library_.mark_played(library_.roms[0].id, 77);
  const RomEntry before = library_.roms[0];
  fs::remove(before.path);

  run(put("renamed/Other name.nes", nes_rom()));  // found again by its content
  EXPECT_EQ(tally(summary_), "games 1, restored 1");
  ASSERT_EQ(library_.roms.size(), 1u);
  // Covers the path too: the file returns as Game.nes, not under the name it was dropped with.
  EXPECT_EQ(library_.roms[0], before);
  EXPECT_EQ(read_file(before.path), read_file(file));
}

TEST_F(ImportFile, ARestoreOfAnUnsafeIdIsRefused) {
  RomEntry bad;
  // Under data/roms this ID climbs one level up, to the data folder itself, which is where the
  // last check looks for x.nes.
  bad.id = "..";
  bad.path = data() / "roms/x.nes";
  library_.roms.push_back(bad);
  LogCapture log;
  import::restore_missing_game(put("Game.nes", nes_rom()), data(), library_, summary_, "..",
                               std::nullopt);
  EXPECT_EQ(tally(summary_), "skipped 1");
  EXPECT_TRUE(log.contains("failed to restore game file"));
  EXPECT_TRUE(log.contains("unsafe game ID"));
  EXPECT_FALSE(fs::exists(data() / "x.nes"));
}

TEST_F(ImportFile, FilesThatAreNoGames) {
  LogCapture log;
  // The one file here with an error text: its extension names a system, but its content does not
  // fit.
  run(put("readme.nes", "this is not a cartridge"));
  run(put("notes.xyz", "unknown header"));
  // The bytes are a valid ROM, so the skip comes from the name alone.
  run(put("._Game.nes", nes_rom()));
  run(in("missing.nes"));
  fs::create_directories(in("folder.nes"));
  run(in("folder.nes"));
  EXPECT_EQ(tally(summary_), "skipped 5, error \"readme.nes is not a NES game file\"");
  EXPECT_TRUE(log.contains("cartvale::rom_manager::import|info|skipping "));
  EXPECT_TRUE(library_.roms.empty());
}

TEST_F(ImportFile, BiosFilesAreInstalledOnce) {
  const fs::path file = put("SCPH1001.BIN", std::string(512 * 1024, 'b'));
  run(file);
  EXPECT_EQ(tally(summary_), "bios_files 1");
  EXPECT_EQ(library_.bios_files.size(), 1u);
  run(file);
  EXPECT_EQ(tally(summary_), "bios_files 1, skipped 1");
}

TEST_F(ImportFile, NKitImagesSetTheirNoticeOnce) {
  std::string gamecube = import_support::image_with(4096, 0x1C, "\xC2\x33\x9F\x3D");
  run(put("Game.nkit.iso", gamecube));
  EXPECT_EQ(summary_.notice, import::NKIT_NOTICE);
  summary_.notice = "an earlier notice";
  // One changed byte keeps the second image from being a duplicate, which could leave the notice
  // alone for another reason.
  gamecube[3000] = 'x';
  run(put("Other.nkit.iso", gamecube));
  EXPECT_EQ(summary_.notice, "an earlier notice");

  for (const char* name : {"a.nkit.iso", "A.NKIT", "x.nkit.gcz", "/d/Game.NKit.RVZ"})
    EXPECT_TRUE(import::looks_like_nkit_dump(name)) << name;
  // There must be a name before .nkit and the extension must match as a whole: `/x.nkit/..` ends
  // in `..`, and .nkitx is another extension.
  for (const char* name : {"nkit", "nkit.iso", "game.iso", "/x.nkit/..", "game.nkitx"})
    EXPECT_FALSE(import::looks_like_nkit_dump(name)) << name;
}

TEST_F(ImportFile, ProgressRisesFromTheBaseFractionAndStaysBelowOne) {
  run(put("Game.nes", nes_rom()), 0.9f);
  // A low base shows the copy's own share.
  import::import_file(put("Low.nes", nes_rom('l')), library_, data(), summary_,
                      [&](import::ImportProgress r) {
                        if (r.stage == "Copying into library") {
                          EXPECT_FLOAT_EQ(*r.fraction, 0.5f + 0.5f * 0.92f);
}
}  // namespace
,
                      0.5f, cancel_);
ASSERT_GE(reports_.size(), 3u);
EXPECT_EQ(reports_.front().stage, "Hashing ROM");
EXPECT_EQ(reports_.front().detail, "Game.nes · 0 B / 24 KB");
EXPECT_EQ(reports_[reports_.size() - 2].detail, "Game.nes · 24 KB / 24 KB");
EXPECT_EQ(reports_.back().stage, "Copying into library");
EXPECT_EQ(reports_.back().detail, "Game.nes");
EXPECT_FLOAT_EQ(*reports_.back().fraction, 0.99f);  // 0.9 + 0.1 * 0.92, held below 1
float last = 0.9f;
for (const auto& report : reports_) {
  ASSERT_TRUE(report.fraction);
  EXPECT_GE(*report.fraction, last);
  EXPECT_LE(*report.fraction, 0.99f);
  EXPECT_FALSE(report.cancelling);
  last = *report.fraction;
}
}

TEST_F(ImportFile, ACancelledCopyLeavesNothingAndCountsNothing) {
  // 3 MiB: the copy reads the flag before each of its 1 MiB chunks.
  std::string big = nes_rom();
  big.resize(3 * 1024 * 1024, '\x11');
  const fs::path file = put("Big.nes", big);
  auto cancel_on_copy = [this](import::ImportProgress report) {
    // Setting the flag from this report makes the copy itself stop, not a check ahead of it.
    if (report.stage == "Copying into library") cancel_ = true;
  };
  LogCapture log;
  import::import_file(file, library_, data(), summary_, cancel_on_copy, 0.75f, cancel_);
  // Cancelling is neither a skip nor an error, and the log gets no failure line either.
  EXPECT_EQ(tally(summary_), "");
  EXPECT_TRUE(library_.roms.empty());
  EXPECT_EQ(managed_files(), std::vector<std::string>{});
  EXPECT_FALSE(log.contains("failed to ingest"));
}

}  // namespace
