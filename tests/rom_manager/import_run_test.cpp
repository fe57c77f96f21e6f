// The whole import run over temporary data directories: real files, real
// ZIP archives made by `zip`, the real collection and BIOS folder.

#include <algorithm>
#include <functional>
#include <tuple>

#include "import_support.h"
#include "rom_manager/bios.h"
#include "rom_manager/import.h"
#include "support/zip_tool.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using import_support::cue_for;
using import_support::nes_rom;
using import_support::ps1_track;
using import_support::saturn_track;
using import_support::tally;
using rom_manager::System;
using test_support::read_file;
using test_support::write_file;

namespace {

// The first line gives the number of track lines below it. The sheet only names its tracks, so a
// test must also write the three files, or leave them out to make the import fail.
const std::string GDI_SHEET =
    "3\n1 0 4 2352 track01.bin 0\n2 756 0 2352 track02.raw 0\n3 45000 4 2352 track03.bin 0\n";

// Each run() returns its own summary in the batch and starts with an empty list of reports, while
// library_ and the data folder carry over. Tests of two runs rely on that: the second run must
// meet the games of the first.
class ImportRun : public import_support::ImportTest {
 protected:
  import::ImportBatch run(const std::vector<fs::path>& paths) { summary_ = {};
  reports_.clear();
  return import::import_paths_cancellable(paths, library_, data(), recorder(), cancel_);
}
// Files left in the staging area.
std::vector<std::string>
staging() const {
  std::vector<std::string> names;
  // With the error code, a staging area that was never created gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(data() / "imports", ec))
    names.push_back(entry.path().filename().string());
  return names;
}
};  // namespace

// Opens the fixture's protected members to the case functions below, which are lambdas outside the
// class. run_case() creates it as a local variable rather than through the test framework, so
// GoogleTest calls neither SetUp() nor TearDown() on it: whatever a case needs has to happen in
// constructors and destructors.
class ImportRunTable : public ImportRun {
 public:
  using ImportRun::game;
  using ImportRun::in;
  using ImportRun::library_;
  using ImportRun::managed_files;
  using ImportRun::put;
  using ImportRun::run;
  using ImportRun::staging;
  using ImportRun::summary_;
  using ImportRun::tmp_;
  // testing::Test leaves this pure virtual, so without an override the class could not be
  // instantiated.
  void TestBody() override {}
};

// Each case starts in a fresh data directory; `before` may run an earlier
// import, `check` looks at what the run left.
struct Case {
  std::string name;
  // Writes the input files and returns the paths to drop. It gets the table object, so it can also
  // start an earlier run or change the library before the run under test.
  std::function<std::vector<fs::path>(ImportRunTable&)> inputs;
  std::string tally;
  // Optional: run_case() tests it before the call, since calling an empty std::function throws.
  std::function<void(ImportRunTable&, const import::ImportBatch&)> check = {};
};

void run_case(const Case& c) {
  SCOPED_TRACE(c.name);
  ImportRunTable t;
  const std::vector<fs::path> inputs = c.inputs(t);
  const import::ImportBatch batch = t.run(inputs);
  EXPECT_EQ(tally(batch.summary), c.tally);
  EXPECT_FALSE(batch.cancelled);
  if (c.check) c.check(t, batch);
}

TEST(ImportRunCases, EndToEnd) {
  const std::vector<Case> cases = {
      {"a cue sheet with its track: only the sheet is a game",
       [](ImportRunTable& t) {
         t.put("ps/Game.cue", cue_for("Game.bin"));
         t.put("ps/Game.bin", ps1_track());
         return std::vector<fs::path>{t.in("ps")};
       },
       "games 1",
       [](ImportRunTable& t, const import::ImportBatch&) {
         ASSERT_EQ(t.library_.roms.size(), 1u);
         EXPECT_EQ(t.library_.roms[0].system, System::PlayStation);
         EXPECT_EQ(t.library_.roms[0].path.filename(), "Game.cue");
         // The sheet refers to its track by bare name, so the track has to be copied beside it.
         EXPECT_TRUE(fs::is_regular_file(t.library_.roms[0].path.parent_path() / "Game.bin"));
       }},
      {"tracks beside a sheet are dropped by name or by the sheet's FILE line",
       [](ImportRunTable& t) {
         // Of the tracks below, GAME.BIN and the Track 2 file are not in the sheet as written and
         // go by their likeness to its name; `Other Name.bin` shares nothing with that name and
         // goes by the FILE line.
         t.put("ps/Game.cue", cue_for("game.bin") + cue_for("Other Name.bin"));
         t.put("ps/GAME.BIN", ps1_track('1'));
         t.put("ps/Game (Track 2).bin", ps1_track('2'));
         // Same bytes as GAME.BIN, so the case also works where file names ignore case and the two
         // are one file.
         t.put("ps/game.bin", ps1_track('1'));
         t.put("ps/Other Name.bin", ps1_track('3'));
         return std::vector<fs::path>{t.in("ps")};
       },
       "games 1"},
      {"a GDI sheet with its tracks",
       [](ImportRunTable& t) {
         t.put("dc/disc.gdi", GDI_SHEET);
         // The tracks hold nothing but their own names, so the system cannot come from track data.
         for (const char* track : {"track01.bin", "track02.raw", "track03.bin"})
           t.put(std::string("dc/") + track, track);
         return std::vector<fs::path>{t.in("dc")};
       },
       "games 1",
       [](ImportRunTable& t, const import::ImportBatch&) {
         EXPECT_EQ(t.library_.roms.at(0).system, System::Dreamcast);
         EXPECT_EQ(t.managed_files().size(), 5u);  // folder + sheet + three tracks
       }},
      {"a BIOS file inside a ZIP is installed and its staging folder removed",
       [](ImportRunTable& t) {
         t.put("zip/scph1001.bin", std::string(512 * 1024, 'b'));
         EXPECT_TRUE(test_support::zip_members(t.in("bios.zip"), t.in("zip"), {"scph1001.bin"}));
         return std::vector<fs::path>{t.in("bios.zip")};
       },
       "bios_files 1, archives 1",
       [](ImportRunTable& t, const import::ImportBatch&) {
         EXPECT_TRUE(fs::is_regular_file(rom_manager::bios::bios_dir() / "scph1001.bin"));
         EXPECT_EQ(t.library_.bios_files.size(), 1u);
         EXPECT_EQ(t.staging(), std::vector<std::string>{});
       }},
      {"a game inside a ZIP stays in its staging folder",
       [](ImportRunTable& t) {
         t.put("zip/Game.nes", nes_rom());
         EXPECT_TRUE(test_support::zip_members(t.in("game.zip"), t.in("zip"), {"Game.nes"}));
         return std::vector<fs::path>{t.in("game.zip")};
       },
       "games 1, archives 1",
       [](ImportRunTable& t, const import::ImportBatch&) {
         // Here the unpacked folder has to stay, because the entry's path points into it. Game.nes
         // lies one folder below data/imports, so two steps up lead there.
         EXPECT_EQ(t.staging().size(), 1u);
         EXPECT_EQ(t.library_.roms.at(0).path.parent_path().parent_path(), t.tmp_ / "data/imports");
       }},
      {"the same file twice, and its content under another name",
       [](ImportRunTable& t) {
         const fs::path file = t.put("Game.nes", nes_rom());
         return std::vector<fs::path>{file, file, t.put("Renamed.nes", nes_rom())};
       },
       "games 1, duplicates 2"},
      {"a missing game is restored by a later run",
       [](ImportRunTable& t) {
         const fs::path file = t.put("Game.nes", nes_rom());
         t.run({file});
         t.library_.mark_played(t.library_.roms.at(0).id, 5);
         // Only the file goes; the entry stays with its ID and fingerprint, which lets the next
         // import restore it instead of adding a game.
         fs::remove(t.library_.roms.at(0).path);
         return std::vector<fs::path>{file};
       },
       "restored 1",
       [](ImportRunTable& t, const import::ImportBatch&) {
         EXPECT_TRUE(fs::is_regular_file(t.library_.roms.at(0).path));
         EXPECT_EQ(t.library_.roms.at(0).last_played, 5u);
       }},
      {"an NKit image is imported with its notice",
       [](ImportRunTable& t) {
         return std::vector<fs::path>{
             t.put("Game.nkit.iso", import_support::image_with(4096, 0x1C, "\xC2\x33\x9F\x3D"))};
       },
       std::string("games 1, notice \"") + std::string(import::NKIT_NOTICE) + "\""},
      {"a BIOS file beside games, counted once over two runs",
       [](ImportRunTable& t) {
         t.put("mixed/scph1001.bin", std::string(512 * 1024, 'b'));
         t.put("mixed/One.nes", nes_rom('1'));
         t.put("mixed/Two.nes", nes_rom('2'));
         const auto first = t.run({t.in("mixed")});
         EXPECT_EQ(tally(first.summary), "games 2, bios_files 1");
         // On the second pass the two games are duplicates, while the BIOS file already in place
         // counts as skipped.
         return std::vector<fs::path>{t.in("mixed")};
       },
       "duplicates 2, skipped 1"},
      {"PlayStation discs with tags group, a tagless sheet and a Mega Drive disc-named file do not",
       [](ImportRunTable& t) {
         t.put("mix/Quest (Disc 1).cue", cue_for("Quest (Disc 1).bin"));
         t.put("mix/Quest (Disc 1).bin", ps1_track('1'));
         // Other case and a double space: titles are compared loosely, so this disc still joins
         // Quest.
         t.put("mix/quest  (disc 2).cue", cue_for("quest  (disc 2).bin"));
         t.put("mix/quest  (disc 2).bin", ps1_track('2'));
         t.put("solo/Solo.cue", cue_for("Solo.bin"));
         t.put("solo/Solo.bin", ps1_track('s'));
         // The name has a disc tag, but the system is a cartridge one, so it forms no set and
         // keeps the tag in its title.
         t.put("md/Sonic (Disc 1).md", import_support::image_with(512, 0x100, "SEGA MEGA DRIVE"));
         return std::vector<fs::path>{t.in("mix"), t.in("solo"), t.in("md")};
       },
       "games 3",
       [](ImportRunTable& t, const import::ImportBatch&) {
         const auto* set = t.game("Quest");
         ASSERT_NE(set, nullptr);
         ASSERT_TRUE(set->multi_disc);
         EXPECT_EQ(set->multi_disc->present, (std::vector<std::uint32_t>{1, 2}));
         // The set's path is a playlist with one relative path per disc, in disc order. Each disc
         // lives in its own disc-N folder under the name it was dropped with.
         EXPECT_EQ(read_file(set->path), "disc-1/Quest (Disc 1).cue\ndisc-2/quest  (disc 2).cue\n");
         EXPECT_NE(t.game("Solo"), nullptr);
         EXPECT_NE(t.game("Sonic (Disc 1)"), nullptr);
       }},
      {"a Neo Geo set folder and a Neo Geo ZIP",
       [](ImportRunTable& t) {
         for (const char* chip : {"201-p1.p1", "201-c1.c1", "201-c2.c2"})
           t.put(std::string("mslug/") + chip, chip);
         // The ZIP holds the same chips as the folder, so the titles can come only from the names
         // mslug and garou. It is imported as a set and not counted as an archive, which is why
         // the tally has no `archives`.
         EXPECT_TRUE(test_support::zip_members(t.in("garou.zip"), t.in("mslug"),
                                               {"201-p1.p1", "201-c1.c1", "201-c2.c2"}));
         return std::vector<fs::path>{t.in("mslug"), t.in("garou.zip")};
       },
       "games 2",
       [](ImportRunTable& t, const import::ImportBatch& batch) {
         EXPECT_NE(t.game("Metal Slug - Super Vehicle-001"), nullptr);
         EXPECT_NE(t.game("Garou - Mark of the Wolves"), nullptr);
         EXPECT_TRUE(batch.unresolved.empty());  // a set folder is never offered
       }},
      {"a folder of unrelated files is offered for classifying",
       [](ImportRunTable& t) {
         // Both results apply to the same files: each of the four counts as skipped, and the
         // folder is offered as a whole.
         for (int i = 0; i < 4; ++i) t.put(fmt::format("pile/part{}.dat", i), "unknown");
         return std::vector<fs::path>{t.in("pile")};
       },
       "skipped 4, notice \"Could not auto-detect 1 folder — choose a system in the dialog\"",
       [](ImportRunTable&, const import::ImportBatch& batch) {
         ASSERT_EQ(batch.unresolved.size(), 1u);
         EXPECT_EQ(batch.unresolved[0].label, "pile");
         EXPECT_EQ(batch.unresolved[0].file_count, 4u);
       }},
      {"failures are counted with the texts the user sees",
       [](ImportRunTable& t) {
         // The GDI import stops at the first track it misses, so only track01.bin is named in the
         // error.
         t.put("bad/broken.gdi", GDI_SHEET);  // its tracks are missing
         t.put("bad/readme.nes", "not a cartridge");
         // The archive below has the name of a BIOS archive but holds this one file, so it is
         // reported as incomplete.
         t.put("parts/sfix.sfix", "s");
         EXPECT_TRUE(
             test_support::zip_members(t.in("bad/neogeo.zip"), t.in("parts"), {"sfix.sfix"}));
         return std::vector<fs::path>{t.in("bad/broken.gdi"), t.in("bad/readme.nes"),
                                      t.in("bad/neogeo.zip")};
       },
       // BIOS files are installed while classifying, before the singles.
       "skipped 3, error \"neogeo.zip: Incomplete Neo Geo BIOS archive\", error \"broken.gdi: "
       "missing "
       "GDI track track01.bin\", error \"readme.nes is not a NES game file\""},
      {"metadata files are skipped without a word",
       [](ImportRunTable& t) {
         t.put("mac/__MACOSX/._Game.nes", "x");
         t.put("mac/.DS_Store", "x");
         t.put("mac/Game.nes", nes_rom());
         return std::vector<fs::path>{t.in("mac"), t.in("missing")};
       },
       "games 1, skipped 2"},
  };
  for (const Case& c : cases) run_case(c);
}

TEST_F(ImportRun, DiscSetsOverTwoRuns) {
  put("first/Quest (Disc 1).cue", cue_for("Quest (Disc 1).bin"));
  put("first/Quest (Disc 1).bin", ps1_track('1'));
  // This tag gives the total and the Quest tag does not, so only here can the import tell which
  // disc is missing.
  put("first/Saga (Disc 1 of 2).cue", cue_for("Saga (Disc 1 of 2).bin"));
  put("first/Saga (Disc 1 of 2).bin", saturn_track('1'));
  const auto first = run({in("first")});
  EXPECT_EQ(first.summary.games, 2u);
  // One of the two notices, whichever set came last.
  ASSERT_TRUE(first.summary.notice);
  EXPECT_TRUE(*first.summary.notice ==
                  "Disc 1 imported — drop matching discs to complete the set" ||
              *first.summary.notice == "Multi-disc set incomplete: Discs 1/2 — missing 2")
      << *first.summary.notice;

  put("second/Quest (Disc 2).cue", cue_for("Quest (Disc 2).bin"));
  put("second/Quest (Disc 2).bin", ps1_track('2'));
  put("second/Saga (Disc 2 of 2).cue", cue_for("Saga (Disc 2 of 2).bin"));
  put("second/Saga (Disc 2 of 2).bin", saturn_track('2'));
  const auto second = run({in("second")});
  // Adding a disc to a known set counts as a game again, so the tally says 2 while the library
  // still has two entries. Both sets are complete now, so no notice is left.
  EXPECT_EQ(tally(second.summary), "games 2");
  ASSERT_EQ(library_.roms.size(), 2u);
  for (const auto& entry : library_.roms) {
    SCOPED_TRACE(entry.title);
    EXPECT_EQ(entry.multi_disc->present, (std::vector<std::uint32_t>{1, 2}));
    EXPECT_FALSE(entry.multi_disc->is_incomplete());
  }
  EXPECT_EQ(game("Saga")->system, System::SegaSaturn);
  EXPECT_EQ(game("Quest")->system, System::PlayStation);
}

TEST_F(ImportRun, ProgressOfOneRun) {
  put("games/A.nes", nes_rom('a'));
  put("games/B.nes", nes_rom('b'));
  put("games/C.nes", nes_rom('c'));
  put("games/D (Disc 1).cue", cue_for("D (Disc 1).bin"));
  put("games/D (Disc 1).bin", ps1_track());
  // The ZIP repeats A.nes from the folder, so that file is imported twice, once from its place and
  // once from staging.
  EXPECT_TRUE(test_support::zip_members(in("e.zip"), in("games"), {"A.nes"}));
  const auto batch = run({in("games"), in("e.zip")});
  EXPECT_EQ(tally(batch.summary),
            "games 4, archives 1, duplicates 1, notice \"Disc 1 imported — drop matching discs to "
            "complete the set\"");  // A, B, C and the set; A again from the ZIP is a duplicate

  // Everything but the per-file reports, in order; the singles come in the
  // folder's listing order, so they are checked by position.
  std::vector<std::tuple<std::string, std::string, float>> steps;
  std::vector<std::string> singles;
  std::vector<float> single_fractions;
  for (const auto& r : reports_) {
    EXPECT_FALSE(r.cancelling);
    // Unpacking reports can carry another detail than the archive's name; only those for e.zip as
    // a whole belong to the fixed steps.
    if (r.stage == "Hashing ROM" || r.stage == "Copying into library" ||
        (r.stage.starts_with("Unpacking") && r.detail != "e.zip"))
      continue;
    if (r.stage == "Importing") {
      singles.push_back(r.detail);
      single_fractions.push_back(r.fraction.value_or(-1));
      continue;
    }
    steps.emplace_back(r.stage, r.detail, r.fraction.value_or(-1));
  }
  const std::vector<std::tuple<std::string, std::string, float>> expected = {
      {"Preparing import", "", 0.02f},
      {"Unpacking zip", "e.zip", 0.05f},
      {"Importing multi-disc set", "D", 0.75f},
      {"Finishing import", "", 1.0f},
  };
  EXPECT_EQ(steps, expected);
  // Only the names are sorted. The fractions keep the order of arrival, because the formula below
  // goes by position.
  std::sort(singles.begin(), singles.end());
  EXPECT_EQ(singles, (std::vector<std::string>{"A.nes", "A.nes", "B.nes", "C.nes"}));
  ASSERT_EQ(single_fractions.size(), 4u);
  // The four singles share the span of 0.24 above 0.75 evenly: 0.75, 0.81, 0.87 and 0.93.
  for (std::size_t i = 0; i < 4; ++i)
    EXPECT_FLOAT_EQ(single_fractions[i], 0.75f + 0.24f * static_cast<float>(i) / 4.0f);
  // A file's hashing and copying rise above the next file's base, but only
  // the last report reaches 1.
  for (std::size_t i = 0; i + 1 < reports_.size(); ++i) {
    ASSERT_TRUE(reports_[i].fraction) << reports_[i].stage;
    EXPECT_GE(*reports_[i].fraction, 0.02f);
    EXPECT_LT(*reports_[i].fraction, 1.0f) << reports_[i].stage << " " << reports_[i].detail;
  }
}

TEST_F(ImportRun, EmptyAndAlreadyCancelledRuns) {
  // Even a run with nothing to do sends the opening and the closing report.
  const auto empty = run({});
  EXPECT_EQ(tally(empty.summary), "");
  EXPECT_FALSE(empty.cancelled);
  EXPECT_TRUE(empty.unresolved.empty());
  ASSERT_EQ(reports_.size(), 2u);
  EXPECT_EQ(reports_[0].stage, "Preparing import");
  EXPECT_EQ(reports_[1].stage, "Finishing import");

  // run() does not reset the flag, so the import starts cancelled. It still sends the opening
  // report, but not the closing one.
  cancel_ = true;
  const auto cancelled = run({put("Game.nes", nes_rom())});
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_EQ(tally(cancelled.summary), "");
  ASSERT_EQ(reports_.size(), 1u);
  EXPECT_EQ(reports_[0].stage, "Preparing import");
  EXPECT_TRUE(library_.roms.empty());
}

// The flag is set as the third of five files starts copying: the first two
// are kept, the third leaves nothing, the last two are not looked at, and the
// notice the run had is dropped.
TEST_F(ImportRun, CancelDuringTheThirdOfFiveFiles) {
  // Files are passed one by one, since a folder's listing order is not fixed and the test counts
  // on which file is third.
  std::vector<fs::path> inputs;
  // The first is an NKit image, so the run has a notice to lose.
  std::string nkit = import_support::image_with(3 * 1024 * 1024, 0x1C, "\xC2\x33\x9F\x3D");
  inputs.push_back(put("Game 1.nkit.iso", nkit));
  for (char c : {'2', '3', '4', '5'}) {
    std::string rom = nes_rom(c);
    // Filling with the game's own character keeps the contents different, so no file ends as a
    // duplicate before it is copied.
    rom.resize(3 * 1024 * 1024, c);  // several 1 MiB copy chunks
    inputs.push_back(put(fmt::format("Game {}.nes", c), rom));
  }
  // Each file reports its copying once, so the third report belongs to the third file.
  int copies = 0;
  std::vector<std::string> seen;
  const auto batch = import::import_paths_cancellable(
      inputs, library_, data(),
      [&](import::ImportProgress r) {
        if (r.stage == "Importing") seen.push_back(r.detail);
        if (r.stage == "Copying into library" && ++copies == 3) cancel_ = true;
      },
      cancel_);
  EXPECT_TRUE(batch.cancelled);
  // tally() would show a notice, so this also proves that the NKit one is gone.
  EXPECT_EQ(tally(batch.summary), "games 2");
  EXPECT_TRUE(batch.unresolved.empty());
  EXPECT_EQ(seen, (std::vector<std::string>{"Game 1.nkit.iso", "Game 2.nes", "Game 3.nes"}));
  ASSERT_EQ(library_.roms.size(), 2u);
  // Only the last extension is cut off, which leaves .nkit in the title.
  EXPECT_EQ(library_.roms[0].title, "Game 1.nkit");
  EXPECT_EQ(library_.roms[1].title, "Game 2");
  // Two game folders with one file each, nothing of the third.
  EXPECT_EQ(managed_files().size(), 4u);
}

}  // namespace
