/*
 * Exercises the import folder from its location to the filing of its items: listing and counting
 * what waits there, importing it, and moving items to done or failed once the list is through. The
 * fixtures build on ImportTest, so the folder, library and BIOS directory belong to the test.
 * Import tests list the folder first and hand that list over, and one runs the work through the
 * coordinator's queue and poll. The BIOS tests call the pick-up repeatedly with made-up times,
 * while the fixture keeps the scan state between calls.
 */
#include "rom_manager/inbox.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "import_support.h"
#include "rom_manager/archives.h"
#include "rom_manager/bios.h"
#include "rom_manager/coordinator.h"
#include "support/archive_fixtures.h"
#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace inbox = rom_manager::inbox;
using import_support::cue_for;
using import_support::ImportTest;
using import_support::nes_rom;
using import_support::ps1_track;
using import_support::tally;
using rom_manager::Library;
using rom_manager::RomEntry;
using rom_manager::import::ImportBatch;
using rom_manager::import::ProgressFn;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;
using test_support::archives::tree;
using test_support::archives::write_zip;
using namespace std::chrono_literals;

namespace {

const std::atomic<bool>& never = rom_manager::archives::NEVER_CANCELLED;

void ignore(rom_manager::import::ImportProgress) {}

// HOME points at a temporary folder and XDG_DATA_HOME is unset, so the default data directory is
// .local/share/cartvale below HOME, with or without a trailing slash. The other directories tried,
// a sibling named hollowfen included, keep their import folder inside themselves.
TEST(InboxFolder, HomeForTheDefaultDataDirectoryElseInsideIt) {
  TempDir home;
  ScopedEnv h("HOME", home.path().string());
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  EXPECT_EQ(inbox::inbox_dir(home / ".local/share/cartvale"), home / "CartVale/import");
  EXPECT_EQ(inbox::inbox_dir(home / ".local/share/cartvale/"), home / "CartVale/import");
  EXPECT_EQ(inbox::inbox_dir(home / ".local/share/hollowfen"),
            home / ".local/share/hollowfen/import");
  EXPECT_EQ(inbox::inbox_dir("/elsewhere/data"), fs::path("/elsewhere/data/import"));
  // A set XDG_DATA_HOME moves the default data directory to xdg/cartvale, but the import folder
  // stays under HOME.
  ScopedEnv xdg_set("XDG_DATA_HOME", (home / "xdg").string());
  EXPECT_EQ(inbox::inbox_dir(home / "xdg/cartvale"), home / "CartVale/import");
}

class Inbox : public ImportTest {
 protected:
  // Agrees with inbox_dir because the fixture's data directory is not the default one.
  fs::path folder() const { return data() / "import"; }
  fs::path item(const std::string& name, const std::string& bytes) {
    write_file(folder() / name, bytes);
    return folder() / name;
  }
  // The list is taken at the time of the call, so a second call sees what was dropped after the
  // first one filed its items.
  inbox::InboxImportResult import_all() {
    return inbox::import_items(inbox::list_pending_items(folder()), library_, data(), ignore,
                               never);
  }
};

TEST_F(Inbox, PendingItemsSkipDoneFailedAndHiddenNames) {
  ASSERT_TRUE(inbox::ensure_dirs(data()));
  EXPECT_TRUE(fs::is_directory(folder() / "done"));
  EXPECT_TRUE(fs::is_directory(folder() / "failed"));
  item("b.nes", "b");
  item(".hidden", "h");
  item("Done", "d");
  item("a.nes", "a");
  // A name that is not valid UTF-8 is left out of the list as well. "Done" stays in, because the
  // reserved name "done" is matched with its exact case, and it sorts before "a.nes" because
  // capitals have lower byte values.
  item("bad\xFF.nes", "x");
  EXPECT_EQ(inbox::list_pending_items(folder()),
            (std::vector<fs::path>{folder() / "Done", folder() / "a.nes", folder() / "b.nes"}));
  EXPECT_TRUE(inbox::list_pending_items(folder() / "missing").empty());
}

TEST_F(Inbox, ScanCounts) {
  // The sheet stands for the three tracks it names, so the eleven entries created in this test
  // count as eight.
  item("disc.gdi", "3\n1 0 4 2352 track01.bin 0\n2 600 0 2352 track02.raw 0\n3 45000 4 2352 track03.bin 0\n");
  for (const char* track : {"track01.bin", "track02.raw", "track03.bin"}) item(track, "t");
  item("scph1001.bin", "bios");
  fs::create_directories(folder() / "a folder");
  item("pack.7z", "not really");
  // With no extension, the four leading bytes of a ZIP file mark this as an archive. pack.7z is
  // the opposite case: it counts by its name although its content is no archive.
  item("noext", std::string("PK\x03\x04", 4) + "rest");
  const fs::path known = item("known.nes", nes_rom('k'));
  item("new.nes", nes_rom('n'));
  item("notes.txt", "hello");
  RomEntry game;
  // Id and path both belong to known.nes, which is what makes the scan count it as in the library
  // rather than new.
  game.id = fmt::format("{:x}", rom_manager::hash_path(known));
  game.path = known;
  const inbox::InboxScan scan = inbox::scan_inbox_for_library(data(), {game});
  EXPECT_EQ(scan.dir, folder());
  EXPECT_EQ(scan.bios, 1u);
  EXPECT_EQ(scan.new_items, 5u);  // the sheet, the folder, two archives, new.nes
  EXPECT_EQ(scan.in_library, 1u);
  EXPECT_EQ(scan.unrecognized, 1u);
  // Pending is whatever is new, BIOS or unrecognised, 5 + 1 + 1 = 7. The game already in the
  // library brings the total to 8.
  EXPECT_EQ(scan.pending, 7u);
  EXPECT_EQ(scan.total, 8u);
}

TEST_F(Inbox, ItemsAreFiledOnlyAfterTheWholeList) {
  ASSERT_TRUE(inbox::ensure_dirs(data()));
  // Takes the name in done beforehand, so the archive imported below has to be filed as game-2.zip
  // and must not overwrite this one.
  write_file(folder() / "done/game.zip", "an earlier one");
  write_zip(folder() / "game.zip", {{"game.nes", nes_rom('z')}});
  item("Disc.cue", cue_for("Disc.bin"));
  item("Disc.bin", ps1_track('d'));
  write_zip(folder() / "nothing.zip", {{"readme.txt", "no game here"}});
  item("junk.txt", "junk");

  const auto result = import_all();
  EXPECT_FALSE(result.cancelled);
  EXPECT_EQ(result.summary.games, 2u) << tally(result.summary);
  // Disc.cue and the Disc.bin it names are two items but one game, so two games give three done
  // items. The archive without a game and the text file are the two failures.
  EXPECT_EQ(result.done, 3u);
  EXPECT_EQ(result.failed, 2u);
  EXPECT_EQ(tree(folder()), (std::vector<std::string>{
                                "done/", "done/Disc.bin", "done/Disc.cue", "done/game-2.zip",
                                "done/game.zip", "failed/", "failed/junk.txt",
                                "failed/nothing.zip"}));

  // The same game dropped again is a duplicate and counts as done.
  write_zip(folder() / "game.zip", {{"game.nes", nes_rom('z')}});
  const auto again = import_all();
  EXPECT_EQ(again.summary.duplicates, 1u) << tally(again.summary);
  EXPECT_TRUE(fs::exists(folder() / "done/game-3.zip"));
}

TEST_F(Inbox, ACancelMovesNothing) {
  for (int i = 1; i <= 5; ++i) item("g" + std::to_string(i) + ".nes", "x");
  std::atomic<bool> cancel{false};
  int imported = 0;
  const auto result = inbox::import_items_with(
      [&](const fs::path&, Library&, const fs::path&, const ProgressFn&,
          const std::atomic<bool>&) {
        ImportBatch batch;
        batch.summary.games = 1;
        // The second call raises the flag but still returns its batch, so two games are counted.
        // The other three items are not imported, and none of the five is moved, not even the two
        // that were finished.
        if (++imported == 2) cancel = true;
        return batch;
      },
      inbox::list_pending_items(folder()), library_, data(), ignore, cancel);
  EXPECT_TRUE(result.cancelled);
  EXPECT_EQ(result.summary.games, 2u);
  EXPECT_EQ(result.done, 0u);
  EXPECT_EQ(result.failed, 0u);
  EXPECT_EQ(inbox::list_pending_items(folder()).size(), 5u);
}

TEST_F(Inbox, AnImportFolderJobOpensNoClassifyDialog) {
  for (const char* name : {"a.dat", "b.dat", "c.dat"}) item(std::string("odd folder/") + name, name);
  item("game.nes", nes_rom('j'));
  rom_manager::coordinator::ImportCoordinator coordinator;
  coordinator.queue(rom_manager::coordinator::Request::inbox());
  using Outcome = rom_manager::coordinator::PollOutcome;
  ASSERT_TRUE(std::holds_alternative<Outcome::Started>(coordinator.poll(library_, data()).what));
  Outcome outcome;
  // A default Outcome is Idle, which lets the loop start; the first other outcome ends it. With
  // 5000 sleeps of at least 1 ms, a job that hangs fails the test after some five seconds or a
  // little more.
  for (int i = 0; i < 5000 && std::holds_alternative<Outcome::Idle>(outcome.what); ++i) {
    std::this_thread::sleep_for(1ms);
    outcome = coordinator.poll(library_, data());
  }
  ASSERT_TRUE(std::holds_alternative<Outcome::Finished>(outcome.what));
  const auto& finished = std::get<Outcome::Finished>(outcome.what);
  EXPECT_TRUE(finished.from_inbox);
  // The three .dat files end up in failed with their folder kept around them, instead of being
  // left over for the user to sort out.
  EXPECT_TRUE(finished.batch.unresolved.empty());
  EXPECT_EQ(finished.batch.summary.games, 1u) << tally(finished.batch.summary);
  EXPECT_EQ(library_.roms.size(), 1u);
  EXPECT_TRUE(fs::exists(folder() / "done/game.nes"));
  EXPECT_TRUE(fs::exists(folder() / "failed/odd folder/a.dat"));
}

class BiosPickup : public Inbox {
 protected:
  BiosPickup() {
    // Two Saturn games that wait for their BIOS.
    for (const char* id : {"s1", "s2"}) {
      RomEntry game;
      game.id = id;
      game.system = rom_manager::System::SegaSaturn;
      game.path = put(std::string(id) + ".cue", "sheet");
      library_.roms.push_back(game);
    }
  }
  // Hands scan_, scanned_at_ and seen_ over as one group of state, and the tests read the changes
  // back from the fixture. The callback tells whether a game can start with a given list of BIOS
  // files, which is how the status can count the games that became playable.
  std::optional<inbox::BiosPickupOutcome> pick_up(inbox::Instant now, bool idle = true) {
    return inbox::import_pending_bios(
        data(), library_, {scan_, scanned_at_, seen_}, now, idle, true,
        [](const std::vector<fs::path>& bios, const RomEntry& game) {
          return rom_manager::bios::system_ready(bios, game.system);
        });
  }
  inbox::InboxScan scan_;
  inbox::Instant start_ = inbox::Instant() + 1000s;
  // Stands for the time of the last scan, so the first new one is due at start_ + 5s.
  inbox::Instant scanned_at_ = start_;
  std::map<fs::path, std::pair<std::uintmax_t, fs::file_time_type>> seen_;
};

// A file is installed when two scans in a row find it the same. The scan at 5 s meets it for the
// first time, the one at 10 s finds it longer, and the one at 15 s finds it unchanged, copies it
// to the BIOS folder and files the original under done.
TEST_F(BiosPickup, EveryFiveSecondsAndOnlyOnceAFileStoppedChanging) {
  item("sega_101.bin", "half of it");
  EXPECT_FALSE(pick_up(start_ + 4900ms));
  EXPECT_EQ(scanned_at_, start_);
  // Five seconds: a rescan, but the file is new since the last pick-up.
  EXPECT_FALSE(pick_up(start_ + 5s));
  EXPECT_EQ(scanned_at_, start_ + 5s);
  EXPECT_EQ(scan_.bios, 1u);
  // It grew meanwhile: still not taken.
  item("sega_101.bin", "half of it, and the rest of the file");
  EXPECT_FALSE(pick_up(start_ + 10s));
  EXPECT_TRUE(fs::exists(folder() / "sega_101.bin"));
  // Unchanged since: installed, and both games can start now.
  EXPECT_FALSE(pick_up(start_ + 12s));  // too soon after the last scan
  const auto installed = pick_up(start_ + 15s);
  ASSERT_TRUE(installed);
  EXPECT_EQ(installed->status, "BIOS installed for 2 games.");
  EXPECT_TRUE(installed->save);
  EXPECT_EQ(test_support::read_file(bios() / "sega_101.bin"), "half of it, and the rest of the file");
  EXPECT_TRUE(fs::exists(folder() / "done/sega_101.bin"));
  EXPECT_EQ(scan_.bios, 0u);
}

TEST_F(BiosPickup, NotWhileAnImportRunsAndNoCountWhenNothingNewCanStart) {
  item("scph1001.bin", "ps1 bios");
  // While an import runs the call returns before scanning, so scanned_at_ stays put and the next
  // call at the very same time still does its scan.
  EXPECT_FALSE(pick_up(start_ + 5s, false));
  EXPECT_EQ(scanned_at_, start_);
  EXPECT_FALSE(pick_up(start_ + 5s));
  const auto installed = pick_up(start_ + 10s);
  ASSERT_TRUE(installed);
  // A PlayStation BIOS helps neither of the two waiting Saturn games, so the message carries no
  // count.
  EXPECT_EQ(installed->status, "BIOS installed.");
  // A clock that went backwards means no run.
  EXPECT_FALSE(pick_up(start_));
}

}  // namespace
