/*
 * Checks how discs of one game are gathered into a set: a folder named by the set's id, a "disc-N"
 * folder for each disc, a playlist and one library entry. disc() writes a sheet with its track and
 * derives title, number and total as an import run would, and run() groups such discs and imports
 * them. library_ and the files on disk carry over between runs, so later runs extend, repeat or
 * repair the set that earlier ones made. Tests that look at a single run clear summary_ first.
 */
#include "rom_manager/import_disc_set.h"

#include <chrono>
#include <thread>

#include "import_support.h"
#include "rom_manager/detection.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using import_support::cue_for;
using import_support::ps1_track;
using import_support::saturn_track;
using import_support::tally;
using rom_manager::System;
using test_support::read_file;
using test_support::write_file;

namespace {

class DiscSets : public import_support::ImportTest {
 protected:
  // A disc sheet with its track beside it, as the run would find it.
  import::PendingDisc disc(const std::string& stem, const std::string& track,
                           const std::string& folder = "discs") {
    // The folder parameter lets one test bring the same disc from another place, or two discs with
    // the same name side by side.
    const fs::path sheet = in(folder + "/" + stem + ".cue");
  write_file(sheet, cue_for(stem + ".bin"));
  write_file(in(folder + "/" + stem + ".bin"), track);
  auto detected = rom_manager::detection::detect_from_path(sheet);
  EXPECT_TRUE(detected&&* detected) << stem;
  // The fallbacks keep a failed check above from becoming a crash: without a detected title the
  // stem is used, and without a tag the disc counts as number 1 with no total. The total is also
  // empty when the tag has no "of N".
  const std::string title = (detected && *detected) ? (*detected)->title : stem;
  const auto tag = rom_manager::disc_set::parse_disc_tag(title);
  EXPECT_TRUE(tag) << stem;
  return {sheet, import::base_title(title), tag ? tag->total : std::nullopt, tag ? tag->disc : 1};
}

  // Needs at least one disc, because the group's key is taken from the first. Reading front() and
  // moving the vector in one braced list is sound because its parts are evaluated from left to
  // right.
  void run(System system, std::vector<import::PendingDisc> discs) {
  import::DiscGroup group{
      {system, rom_manager::disc_set::normalize_base_title(discs.front().title)}, std::move(discs)};
  import::import_disc_set(std::move(group), library_, data(), summary_, recorder(), cancel_);
}

// Finds the folder through the same two steps as the import, normalising the title and then
// hashing it with the system, so the tests need no fixed ids.
fs::path set_folder(System system, const std::string& title) const {
  return data() / "roms" /
         import::disc_set_id(system, rom_manager::disc_set::normalize_base_title(title));
}
};  // namespace

TEST(DiscSetNames, BaseTitlesAndIds) {
  // The disc tag is removed wherever it stands, and the spaces around the gap shrink to one: the
  // second title had two spaces left over. Other brackets stay, even one that is never closed.
  EXPECT_EQ(import::base_title("Final Fantasy VII (USA) (Disc 1)"), "Final Fantasy VII (USA)");
  EXPECT_EQ(import::base_title("Game (Disc 2 of 3)  (Rev 1)"), "Game (Rev 1)");
  EXPECT_EQ(import::base_title("Game (Disc 1) x (open"), "Game x (open");
  EXPECT_EQ(import::base_title("(CD-2)Game"), "Game");
  // The id hashes the variant name, then the title: stable and system-bound.
  EXPECT_EQ(import::disc_set_id(System::PlayStation, "final fantasy vii (usa)"),
            import::disc_set_id(System::PlayStation, "final fantasy vii (usa)"));
  // The same title on two systems must not end up in one folder.
  EXPECT_NE(import::disc_set_id(System::PlayStation, "game"),
            import::disc_set_id(System::SegaSaturn, "game"));
}

TEST_F(DiscSets, TwoDiscsInOneImportMakeOneGameWithAPlaylist) {
  // Disc 2 is passed first on purpose: the playlist and the record must follow the disc numbers,
  // not the order of arrival.
  run(System::PlayStation,
      {disc("Game (Disc 2)", ps1_track('b')), disc("Game (Disc 1)", ps1_track('a'))});
  EXPECT_EQ(tally(summary_), "games 1");
  ASSERT_EQ(library_.roms.size(), 1u);
  const auto& entry = library_.roms[0];
  const fs::path folder = set_folder(System::PlayStation, "Game");
  EXPECT_EQ(entry.id, folder.filename().string());
  EXPECT_EQ(entry.title, "Game");
  EXPECT_EQ(entry.path, folder / "playlist.m3u");
  EXPECT_EQ(read_file(entry.path), "disc-1/Game (Disc 1).cue\ndisc-2/Game (Disc 2).cue\n");
  EXPECT_EQ(read_file(folder / "disc-2/Game (Disc 2).bin"), ps1_track('b'));
  ASSERT_TRUE(entry.multi_disc);
  EXPECT_EQ(entry.multi_disc->present, (std::vector<std::uint32_t>{1, 2}));
  // Neither tag says "of N", so the size of the set stays unknown.
  EXPECT_EQ(entry.multi_disc->total, std::nullopt);
  ASSERT_FALSE(reports_.empty());
  EXPECT_EQ(reports_.front().stage, "Importing multi-disc set");
  EXPECT_EQ(reports_.front().detail, "Game");  // the first in arrival order
  EXPECT_EQ(reports_.front().fraction, 0.75f);
}

TEST_F(DiscSets, SetsGrowOverTwoImports) {
  struct Case {
    System system;
    std::string disc1, disc2;
    std::string track1, track2;
    std::string first_notice;
  };
  // The two cases differ in what the tag tells. Without a total the notice can only ask for more
  // discs; with "1 of 2" it can name the one that is missing.
  const Case cases[] = {
      {System::PlayStation, "Quest (Disc 1)", "Quest (Disc 2)", ps1_track('1'), ps1_track('2'),
       "Disc 1 imported — drop matching discs to complete the set"},
      {System::SegaSaturn, "Saga (Disc 1 of 2)", "Saga (Disc 2 of 2)", saturn_track('1'),
       saturn_track('2'), "Multi-disc set incomplete: Discs 1/2 — missing 2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.disc1);
    summary_ = {};
    run(c.system, {disc(c.disc1, c.track1, "first")});
    EXPECT_EQ(tally(summary_), fmt::format("games 1, notice \"{}\"", c.first_notice));

    summary_ = {};
    run(c.system, {disc(c.disc2, c.track2, "second")});
    EXPECT_EQ(tally(summary_), "games 1");  // extended, and now complete: no notice
    const auto* entry = game(import::base_title(c.disc1));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(read_file(entry->path),
              fmt::format("disc-1/{}.cue\ndisc-2/{}.cue\n", c.disc1, c.disc2));
    EXPECT_EQ(entry->multi_disc->present, (std::vector<std::uint32_t>{1, 2}));

    // The first disc again: a duplicate, the set written again unchanged.
    summary_ = {};
    run(c.system, {disc(c.disc1, c.track1, "third")});
    EXPECT_EQ(tally(summary_), "duplicates 1");
    EXPECT_EQ(read_file(entry->path),
              fmt::format("disc-1/{}.cue\ndisc-2/{}.cue\n", c.disc1, c.disc2));
  }
  // Six imports ran, three for each case, and each case left a single entry.
  EXPECT_EQ(library_.roms.size(), 2u);
}

// In "Discs 1/2" the 1 is the number of discs present, not a disc number: here disc 2 is the one
// present and disc 1 is missing.
TEST_F(DiscSets, AGroupStartedAtDiscTwoOfTwo) {
  run(System::PlayStation, {disc("Late (Disc 2 of 2)", ps1_track())});
  EXPECT_EQ(tally(summary_),
            "games 1, notice \"Multi-disc set incomplete: Discs 1/2 — missing 1\"");
  EXPECT_EQ(library_.roms[0].multi_disc->total, 2u);
}

TEST_F(DiscSets, AnUnsafePreviousPlaylistStopsTheGroup) {
  run(System::PlayStation, {disc("Game (Disc 1)", ps1_track('a'))});
  const fs::path playlist = library_.roms[0].path;
  // The first line is still valid, so one line that leaves the set's folder is enough to refuse
  // the whole playlist.
  write_file(playlist, "disc-1/Game (Disc 1).cue\n../x (Disc 3).cue\n");
  summary_ = {};
  // Taken after the playlist was changed, so the comparison below also shows that the refused file
  // was not rewritten.
  const auto before = managed_files();
  run(System::PlayStation,
      {disc("Game (Disc 2)", ps1_track('b')), disc("Game (Disc 3)", ps1_track('c'))});
  // Both discs of the group are counted as skipped, not just the first.
  EXPECT_EQ(tally(summary_),
            "skipped 2, notice \"Could not read the previous playlist: invalid disc path\"");
  EXPECT_EQ(managed_files(), before);
}

TEST_F(DiscSets, PreviousPlaylistLines) {
  const fs::path folder = tmp_ / "set";
  struct Case {
    std::string text;
    std::vector<rom_manager::disc_set::PlaylistDisc> discs;  // empty with `invalid`
    bool invalid = false;
  };
  // A path is cleaned before it is judged: "disc-1//./A" is accepted as "disc-1/A", while
  // "disc-1/../../A" climbs out and is refused. A sheet directly in the set's folder is refused as
  // well. Names without a disc tag are passed over, and a playlist with only comments gives an
  // empty list, not an error.
  const std::vector<Case> cases = {
      {"disc-1/A (Disc 1).cue\r\n# a comment\r\n\r\n  disc-2/A (Disc 2).cue  \r\n",
       {{1, folder / "disc-1/A (Disc 1).cue"}, {2, folder / "disc-2/A (Disc 2).cue"}}},
      {"disc-1//./A (Disc 1).cue\nreadme.txt\n", {{1, folder / "disc-1/A (Disc 1).cue"}}},
      {"../A (Disc 1).cue\n", {}, true},
      {"disc-1/../../A (Disc 1).cue\n", {}, true},
      {"/etc/A (Disc 1).cue\n", {}, true},
      {"./A (Disc 1).cue\n", {}, true},
      {"# only comments\n\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    write_file(folder / "playlist.m3u", c.text);
    auto read = import::read_previous_playlist(folder / "playlist.m3u", folder);
    if (c.invalid) {
      ASSERT_FALSE(read);
      EXPECT_EQ(read.error().message, "invalid disc path");
    } else {
      ASSERT_TRUE(read) << read.error().message;
      EXPECT_EQ(*read, c.discs);
    }
  }
  // The byte FF cannot occur in UTF-8, so the playlist is refused as text.
  write_file(folder / "playlist.m3u", "disc-1/\xff (Disc 1).cue\n");
  EXPECT_FALSE(import::read_previous_playlist(folder / "playlist.m3u", folder));
  auto missing = import::read_previous_playlist(folder / "none.m3u", folder);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, io::ErrorKind::NotFound);
}

TEST_F(DiscSets, ADiscWhoseFileWentMissingIsNoLongerCounted) {
  run(System::PlayStation,
      {disc("Game (Disc 1 of 2)", ps1_track('a')), disc("Game (Disc 2 of 2)", ps1_track('b'))});
  const fs::path folder = set_folder(System::PlayStation, "Game");
  // Only the sheet is removed and the track stays behind, so it is the sheet that decides whether
  // a disc is present.
  fs::remove(folder / "disc-2/Game (Disc 2 of 2).cue");
  summary_ = {};
  // Disc 1 again: a duplicate; the playlist drops disc 2 and so does the
  // record, so the set shows as incomplete rather than complete.
  run(System::PlayStation, {disc("Game (Disc 1 of 2)", ps1_track('a'), "again")});
  EXPECT_EQ(tally(summary_),
            "duplicates 1, notice \"Multi-disc set incomplete: Discs 1/2 — missing 2\"");
  EXPECT_EQ(read_file(folder / "playlist.m3u"), "disc-1/Game (Disc 1 of 2).cue\n");
  EXPECT_EQ(library_.roms[0].multi_disc->present, std::vector<std::uint32_t>{1});
}

TEST_F(DiscSets, TwoDiscsWithOneNumber) {
  // Both sheets claim disc 1. The first to arrive keeps the place and the second counts as a
  // duplicate, which the stored track confirms below: it still holds the 'a' data.
  run(System::PlayStation,
      {disc("Twin (Disc 1)", ps1_track('a'), "a"), disc("Twin (Disc 1)", ps1_track('b'), "b")});
  EXPECT_EQ(tally(summary_),
            "games 1, duplicates 1, notice \"Disc 1 imported — drop matching "
            "discs to complete the set\"");
  EXPECT_EQ(read_file(set_folder(System::PlayStation, "Twin") / "disc-1/Twin (Disc 1).bin"),
            ps1_track('a'));
}

TEST_F(DiscSets, CancelBeforeTheFirstDiscWritesNothing) {
  cancel_ = true;
  run(System::PlayStation, {disc("Game (Disc 1)", ps1_track())});
  // An empty tally means that the disc is not even counted as skipped.
  EXPECT_EQ(tally(summary_), "");
  EXPECT_TRUE(library_.roms.empty());
  EXPECT_FALSE(fs::exists(set_folder(System::PlayStation, "Game") / "playlist.m3u"));
}

// The flag is set while disc 2 is being copied (its folder has appeared):
// disc 2 fails, disc 3 is not started, and the set is written with disc 1.
TEST_F(DiscSets, CancelWhileTheSecondDiscIsCopied) {
  auto one = disc("Long (Disc 1 of 3)", ps1_track('a'));
  auto two = disc("Long (Disc 2 of 3)", ps1_track('b'));
  auto three = disc("Long (Disc 3 of 3)", ps1_track('c'));
  // Disc 2's track is large enough that its copy takes many 1 MiB chunks.
  fs::resize_file(in("discs/Long (Disc 2 of 3).bin"), 256ull * 1024 * 1024);
  const fs::path watched = set_folder(System::PlayStation, "Long") / "disc-2";
  std::atomic<bool> done{false};
  std::thread watcher([&] {
    // done ends the loop even if the folder never appears; without it a failed import would leave
    // join() waiting forever.
    while (!done && !fs::exists(watched))
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    cancel_ = true;
  });
  run(System::PlayStation, {one, two, three});
  done = true;
  watcher.join();

  ASSERT_EQ(summary_.errors.size(), 1u);
  EXPECT_NE(summary_.errors[0].find("Long (Disc 2 of 3).cue: cancelled"), std::string::npos)
      << summary_.errors[0];
  // Only disc 2, which was interrupted, is counted. Disc 3 was never begun and adds neither a skip
  // nor an error.
  EXPECT_EQ(summary_.skipped, 1u);
  EXPECT_EQ(summary_.games, 1u);
  const fs::path folder = set_folder(System::PlayStation, "Long");
  EXPECT_EQ(read_file(folder / "playlist.m3u"), "disc-1/Long (Disc 1 of 3).cue\n");
  // The half-copied folder is cleaned up, so a later import finds no partial disc 2.
  EXPECT_FALSE(fs::exists(folder / "disc-2"));
  EXPECT_FALSE(fs::exists(folder / "disc-3"));
  EXPECT_EQ(library_.roms[0].multi_disc->present, std::vector<std::uint32_t>{1});
}

}  // namespace
