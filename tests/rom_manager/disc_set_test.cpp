/*
 * Checks the disc helpers in three areas: tags and titles parsed out of game names, disc sheets
 * matched to the data files beside them, and the playlist written for a set of discs. The parsing
 * tests and mdf_belongs_to work on names alone. The sidecar and playlist tests build real folders,
 * each under its own TempDir, because those functions answer from what lies around a file or write
 * into the set.
 */
#include "rom_manager/disc_set.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rom_manager::disc_set {
namespace {

using test_support::read_file;
using test_support::TempDir;
using test_support::write_file;

TEST(DiscTag, NamesAndGroups) {
  struct Case {
    std::string name;
    // Empty means no usable tag at all. A tag whose second value is empty has a disc number but no
    // known total.
    std::optional<DiscTag> tag;
  };
  // The last valid group wins, so "(Disc 1) (Disc 2)" gives 2, and a malformed or unclosed group
  // is passed over without ending the search. A total of 0 is dropped while the number stays, but
  // a total that is not a number, or is 4294967296, one past the 32-bit range, rejects its whole
  // group.
  const std::vector<Case> cases = {
      {"Game (USA) (Disc 2 of 3)", DiscTag{2, 3}},
      {"Game (Disc 1) (Rev 1)", DiscTag{1, std::nullopt}},
      {"Game (Disc 1) (Disc 2)", DiscTag{2, std::nullopt}},
      {"Game (Disc 2) (Europe)", DiscTag{2, std::nullopt}},
      {"Game (Disc 0)", std::nullopt},
      {"Game (Disc 1 of x)", std::nullopt},
      {"Game (Disc 1 of x) (Disc 3)", DiscTag{3, std::nullopt}},
      {"Game (CD-2)", DiscTag{2, std::nullopt}},
      {"Game (CD2)", DiscTag{2, std::nullopt}},
      {"Game (Disc1)", DiscTag{1, std::nullopt}},
      {"Game (Disk_3 of 0)", DiscTag{3, std::nullopt}},
      {"Game (disk - _ 4 OF 5)", DiscTag{4, 5}},
      {"Game ( DISC +2  of  +4 )", DiscTag{2, 4}},
      {"Game (Disc 2 of)", DiscTag{2, std::nullopt}},
      {"Game (Disc 2 from 3)", DiscTag{2, std::nullopt}},
      {"Game (Disc 2 of 3 extra words)", DiscTag{2, 3}},
      {"Game (Disc 2", std::nullopt},
      {"Game (Disc 1) (Disc 2", DiscTag{1, std::nullopt}},
      {"Game (discography)", std::nullopt},
      {"Game (cd)", std::nullopt},
      // Separators after the word are skipped, a minus sign among them.
      {"Game (Disc -1)", DiscTag{1, std::nullopt}},
      {"Game (Disc +-1)", std::nullopt},
      {"Game (Disc 4294967296)", std::nullopt},
      {"Game (Disc 1 of 4294967296)", std::nullopt},
      {"Game ()", std::nullopt},
      {"Game [Disc 2]", std::nullopt},
      {"Game", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(parse_disc_tag(c.name), c.tag);
  }
}

TEST(DiscTag, GroupingKey) {
  // Tabs, newlines and runs of spaces become one space and the ends are trimmed. The region stays
  // part of the key.
  EXPECT_EQ(normalize_base_title("  Final\tFantasy  VII (USA)\n"), "final fantasy vii (usa)");
  // Only ASCII letters are lowered: the T changes, while both É keep their case.
  EXPECT_EQ(normalize_base_title("ÉTÉ  Game"), "ÉtÉ game");
  EXPECT_EQ(normalize_base_title(""), "");
}

TEST(DiscSheets, MdfBelongsTo) {
  EXPECT_TRUE(mdf_belongs_to("/g/Game.mds", "/g/GAME.MDF"));
  EXPECT_TRUE(mdf_belongs_to("/g/Game.mds", "/g/game (Track 2).mdf"));
  EXPECT_TRUE(mdf_belongs_to("/g/Game.mds", "/g/GAME (TRACK 10).Mdf"));
  EXPECT_FALSE(mdf_belongs_to("/g/Game.mds", "/g/Game.iso"));
  EXPECT_FALSE(mdf_belongs_to("/g/Game.mds", "/g/Game (Track 2).bin"));
  // Sharing the start of the name is not enough. After the sheet's stem only a track suffix may
  // follow, so a sequel or another disc is not claimed.
  EXPECT_FALSE(mdf_belongs_to("/g/Game.mds", "/g/Game 2.mdf"));
  EXPECT_FALSE(mdf_belongs_to("/g/Game.mds", "/g/Game (Disc 2).mdf"));
}

TEST(DiscSheets, MdsSidecarMdf) {
  TempDir dir;
  write_file(dir / "a" / "Game.mds", "");
  write_file(dir / "a" / "Game.mdf", "");
  write_file(dir / "b" / "Other.MDS", "");
  write_file(dir / "b" / "other (track 1).mdf", "");
  write_file(dir / "b" / "lonely.mdf", "");
  EXPECT_TRUE(is_mds_sidecar_mdf(dir / "a" / "Game.mdf"));
  EXPECT_TRUE(is_mds_sidecar_mdf(dir / "b" / "other (track 1).mdf"));
  // Other.MDS lies in the same folder, so this fails if the mere presence of a sheet counts as a
  // match.
  EXPECT_FALSE(is_mds_sidecar_mdf(dir / "b" / "lonely.mdf"));
  EXPECT_FALSE(is_mds_sidecar_mdf(dir / "a" / "Game.mds"));
  EXPECT_FALSE(is_mds_sidecar_mdf(dir / "absent" / "x.mdf"));
}

TEST(DiscSheets, CueSidecarBin) {
  TempDir dir;
  write_file(dir / "same" / "Game.cue", "");
  write_file(dir / "same" / "Game.bin", "");
  // With no FILE line in the sheet, the track file can match only through its name.
  write_file(dir / "tracks" / "Game.cue", "REM no file lines\n");
  write_file(dir / "tracks" / "game (track 2).bin", "");
  // The sheet and the data file have different stems, so only the FILE line can link them, and it
  // does so despite the difference in case.
  write_file(dir / "named" / "Sheet.CUE", "FILE \"Data Track.BIN\" BINARY\n");
  write_file(dir / "named" / "data track.bin", "");
  write_file(dir / "named" / "other.bin", "");
  // A broken sheet beside the file matches nothing but does not stop the scan.
  write_file(dir / "broken" / "a.cue", "FILE \"../x.bin\" BINARY\n");
  write_file(dir / "broken" / "z.cue", "FILE track.bin BINARY\n");
  write_file(dir / "broken" / "track.bin", "");
  write_file(dir / "huge" / "big.cue", "");
  // Grows the empty sheet to 2 GiB of zeros without writing them out. The 64-bit operand matters,
  // since 2 << 30 does not fit a 32-bit int.
  std::filesystem::resize_file(dir / "huge" / "big.cue", std::uint64_t{2} << 30);
  write_file(dir / "huge" / "track.bin", "");

  EXPECT_TRUE(is_cue_sidecar_bin(dir / "same" / "Game.bin"));
  EXPECT_TRUE(is_cue_sidecar_bin(dir / "tracks" / "game (track 2).bin"));
  EXPECT_TRUE(is_cue_sidecar_bin(dir / "named" / "data track.bin"));
  EXPECT_FALSE(is_cue_sidecar_bin(dir / "named" / "other.bin"));
  EXPECT_TRUE(is_cue_sidecar_bin(dir / "broken" / "track.bin"));
  EXPECT_FALSE(is_cue_sidecar_bin(dir / "huge" / "track.bin"));
  EXPECT_FALSE(is_cue_sidecar_bin(dir / "same" / "Game.cue"));
  EXPECT_FALSE(is_cue_sidecar_bin(dir / "absent" / "Game.bin"));
}

TEST(Playlist, WritesDiscsInOrder) {
  TempDir dir;
  const std::filesystem::path set = dir / "roms" / "abc123";
  std::filesystem::create_directories(set);
  // Given out of order, with two discs numbered 2: both are kept, in the order given. Paths under
  // the set are written relative to it, and one already relative is written as it stands.
  const std::vector<PlaylistDisc> discs = {
      {2, set / "disc-2" / "Game (Disc 2).cue"},
      {1, set / "disc-1" / "Game (Disc 1).cue"},
      {2, set / "disc-2b" / "Game (Disc 2) [alt].cue"},
      {3, "disc-3/Game (Disc 3).chd"},
  };
  auto written = write_playlist(set, discs);
  ASSERT_TRUE(written) << written.error().message;
  EXPECT_EQ(*written, set / "playlist.m3u");
  EXPECT_EQ(read_file(set / "playlist.m3u"),
            "disc-1/Game (Disc 1).cue\n"
            "disc-2/Game (Disc 2).cue\n"
            "disc-2b/Game (Disc 2) [alt].cue\n"
            "disc-3/Game (Disc 3).chd\n");
}

TEST(Playlist, RefusesPathsItCannotWrite) {
  TempDir dir;
  const std::filesystem::path set = dir / "set";
  std::filesystem::create_directories(set);
  write_file(set / "playlist.m3u", "disc-1/old.cue\n");
  // A line break would split one entry into two, and a lone E9 byte is not valid UTF-8. The
  // "set/../set2" path starts with the set's own path yet leads outside it, so comparing prefixes
  // would not catch it. The last entry is the set folder itself.
  const std::vector<std::filesystem::path> bad = {
      set / "disc-1" / "line\nbreak.cue",
      set / "disc-1" / "carriage\rreturn.cue",
      set / "disc-1" / std::string("caf\xE9.cue"),
      dir / "elsewhere" / "Game.cue",
      set / ".." / "set2" / "Game.cue",
      "../Game.cue",
      set,
  };
  for (const auto& path : bad) {
    SCOPED_TRACE(path.native());
    // The first disc is valid, so one bad path has to refuse the whole list, and the old playlist
    // must survive untouched.
    const std::vector<PlaylistDisc> discs = {{1, set / "disc-1" / "Game.cue"}, {2, path}};
    auto written = write_playlist(set, discs);
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), io::Error(io::ErrorKind::InvalidData, "invalid disc path"));
    EXPECT_EQ(read_file(set / "playlist.m3u"), "disc-1/old.cue\n");
  }

  // A folder in the playlist's place makes the write itself fail.
  std::filesystem::create_directories(dir / "blocked" / "playlist.m3u");
  auto blocked = write_playlist(dir / "blocked", std::vector<PlaylistDisc>{{1, "disc-1/a.cue"}});
  EXPECT_FALSE(blocked);
}

}  // namespace
}  // namespace rom_manager::disc_set
