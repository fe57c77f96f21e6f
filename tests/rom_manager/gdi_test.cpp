/*
 * Checks the reader of Dreamcast GDI sheets at three levels: the names a sheet lists, the track
 * paths resolved beside it, and the set of tracks gathered from a list of files. The first tests
 * go through parse(), which writes one sheet into a new temporary folder and reads it back, so a
 * case is no more than a piece of text. The later tests build a folder by hand, because links,
 * missing files and file extensions matter there. Refusals are compared by kind and message, as
 * the sheet rules share a single error.
 */
#include "rom_manager/gdi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rom_manager::gdi {
namespace {

using test_support::TempDir;
using test_support::write_file;

// The smallest sheet the tests accept, one line per track: number, start sector, type (4 data, 0
// audio), sector size, file name, offset. Each constant ends in a newline so that sheets can be
// joined from them, and a refused case can replace one line and leave the others valid.
const std::string TRACK1 = "1 0 4 2352 track01.bin 0\n";
const std::string TRACK2 = "2 756 0 2352 track02.raw 0\n";
const std::string TRACK3 = "3 45000 4 2352 track03.bin 0\n";

// The tracks named in the sheet are not written to the folder, so a success here shows that
// file_names() works from the sheet text and does not look for the files.
io::Result<std::vector<std::string>> parse(const std::string& sheet) {
  TempDir dir;
  write_file(dir / "disc.gdi", sheet);
  return file_names(dir / "disc.gdi");
}

TEST(GdiSheet, AcceptedSheets) {
  struct Case {
    std::string name;
    std::string sheet;
    std::vector<std::string> names;
  };
  // The padded case also shows that a sector size of 2048 and a negative offset (-150) pass. In
  // the quoted case the second name is followed by its offset with no space between, so the
  // closing quote alone ends the field. Names come back without quotes but with their case and
  // folders kept.
  const std::vector<Case> cases = {
      {"three tracks",
       "3\n" + TRACK1 + TRACK2 + TRACK3,
       {"track01.bin", "track02.raw", "track03.bin"}},
      {"CRLF, blank lines, padding and plus signs",
       "\r\n  +3 \r\n\r\n"
       "1 +0 4 2352 track01.bin +0\r\n\n\t2 756 0 2048 track02.raw -150\r\n\r\n" +
           TRACK3 + "\n\n",
       {"track01.bin", "track02.raw", "track03.bin"}},
      {"quoted names with spaces",
       "3\n1 0 4 2352 \"Game (Track 1).bin\" 0\n2 756 0 2352 \"Game (Track 2).raw\"0\n" + TRACK3,
       {"Game (Track 1).bin", "Game (Track 2).raw", "track03.bin"}},
      {"upper-case extension and folders",
       "3\n1 0 4 2352 data/T1.BIN 0\n" + TRACK2 + "3 45000 4 2352 t3.Img 0\n",
       {"data/T1.BIN", "track02.raw", "t3.Img"}},
      {"later tracks of either type",
       "5\n" + TRACK1 + TRACK2 + TRACK3 +
           "4 50000 0 2352 track04.wav 0\n5 60000 4 2048 track05.iso 0\n",
       {"track01.bin", "track02.raw", "track03.bin", "track04.wav", "track05.iso"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto names = parse(c.sheet);
    // Stops before the dereference below, which needs a result that holds a value.
    ASSERT_TRUE(names) << names.error().message;
    EXPECT_EQ(*names, c.names);
  }
}

TEST(GdiSheet, RefusedSheets) {
  // The header promises 3 tracks and four lines follow. The opposite mismatch, a header of 4 over
  // three lines, is in the list below.
  std::string four_tracks = "3\n" + TRACK1 + TRACK2 + TRACK3 + "4 50000 0 2352 track04.raw 0\n";
  // Nearly every sheet is the valid one with a single change, so a refusal points at one rule:
  // track 3 has to start at 45000 exactly (45001 fails), and the offset 4294967296 is 2^32, one
  // more than 32 bits can hold. The doubled escape puts two backslashes into the sheet, and the
  // last sheet breaks off before the file name.
  std::vector<std::string> sheets = {
      "",
      "3\n" + TRACK1 + TRACK2 + "3 45001 4 2352 track03.bin 0\n",
      "3\n" + TRACK1 + "2 756 4 2352 track02.raw 0\n" + TRACK3,
      "3\n" + TRACK1 + "2 756 0 2336 track02.raw 0\n" + TRACK3,
      "3\n1 0 0 2352 track01.bin 0\n" + TRACK2 + TRACK3,
      "3\n" + TRACK1 + TRACK2 + "3 45000 0 2352 track03.bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 3 2352 track03.bin 0\n",
      "2\n" + TRACK1 + TRACK2,
      "100\n" + TRACK1 + TRACK2 + TRACK3,
      "-3\n" + TRACK1 + TRACK2 + TRACK3,
      "three\n" + TRACK1 + TRACK2 + TRACK3,
      four_tracks,
      "4\n" + TRACK1 + TRACK2 + TRACK3,
      "3\n" + TRACK2 + TRACK1 + TRACK3,
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 track03.bin\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 track03.bin 0 extra\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 track03.bin 4294967296\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 \"track03.bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 C:track03.bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 ../track03.bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 /track03.bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 a\\\\b.bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 track03.cue 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 track03 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 .bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 \"\" 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 a\"b.bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 +-2352 track03.bin 0\n",
      "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352",
  };
  for (const std::string& sheet : sheets) {
    SCOPED_TRACE(sheet);
    auto names = parse(sheet);
    ASSERT_FALSE(names);
    // Compares kind and message together: whichever rule is broken, the caller sees the same
    // error.
    EXPECT_EQ(names.error(),
              io::Error(io::ErrorKind::InvalidData, "invalid Dreamcast GDI track list"));
  }
}

TEST(GdiSheet, SizeLimitAndEncoding) {
  const std::string valid = "3\n" + TRACK1 + TRACK2 + TRACK3;
  // Blank lines are ignored, so newlines can pad a valid sheet to MAX_SHEET_BYTES - 1 bytes
  // without changing its meaning. That is the longest accepted; one more newline reaches the limit
  // and is refused, for its size alone.
  const std::string longest = valid + std::string(MAX_SHEET_BYTES - 1 - valid.size(), '\n');
  EXPECT_TRUE(parse(longest));
  auto too_long = parse(longest + "\n");
  ASSERT_FALSE(too_long);
  EXPECT_EQ(too_long.error().message, "invalid Dreamcast GDI track list");

  // The single byte E9 followed by a dot is not valid UTF-8. The kind is the same as for a bad
  // track list, but the message must differ.
  auto latin1 = parse("3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 caf\xE9.bin 0\n");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().kind, io::ErrorKind::InvalidData);
  EXPECT_NE(latin1.error().message, "invalid Dreamcast GDI track list");

  TempDir dir;
  auto missing = file_names(dir / "absent.gdi");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().kind, io::ErrorKind::NotFound);
}

TEST(GdiTracks, ResolvedInsideTheFolder) {
  TempDir dir;
  // Track 3 names the file of track 1 again, and the result below holds that path once, so three
  // lines give two paths.
  write_file(dir / "disc.gdi", "3\n" + TRACK1 + TRACK2 + "3 45000 4 2352 track01.bin 0\n");
  write_file(dir / "track01.bin", "data");
  write_file(dir / "track02.raw", "audio");
  // A link that stays inside the folder is fine.
  fs::create_directory(dir / "real");
  fs::rename(dir / "track02.raw", dir / "real" / "audio.raw");
  fs::create_symlink(dir / "real" / "audio.raw", dir / "track02.raw");

  auto paths = tracks(dir / "disc.gdi");
  ASSERT_TRUE(paths) << paths.error().message;
  // The second path is the link itself, not the file in "real" that it leads to.
  EXPECT_EQ(*paths, (std::vector<fs::path>{dir / "track01.bin", dir / "track02.raw"}));
}

TEST(GdiTracks, MissingEscapingAndFolderless) {
  TempDir outside;
  write_file(outside / "secret.bin", "secret");
  TempDir dir;
  write_file(dir / "disc.gdi", "3\n" + TRACK1 + TRACK2 + TRACK3);
  write_file(dir / "track01.bin", "data");
  write_file(dir / "track03.bin", "data");

  // Track 2 is the only file absent, and the error names it. The link made next gives the same
  // sheet a track 2 that exists but lies outside the folder, which turns NotFound into
  // InvalidData.
  auto missing = tracks(dir / "disc.gdi");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), io::Error(io::ErrorKind::NotFound, "missing GDI track track02.raw"));

  fs::create_symlink(outside / "secret.bin", dir / "track02.raw");
  auto escaping = tracks(dir / "disc.gdi");
  ASSERT_FALSE(escaping);
  EXPECT_EQ(escaping.error(),
            io::Error(io::ErrorKind::InvalidData, "invalid Dreamcast GDI track list"));

  // A bare file name has no parent folder to resolve tracks against, so it is refused as an
  // invalid list.
  auto folderless = tracks("disc.gdi");
  ASSERT_FALSE(folderless);
  EXPECT_EQ(folderless.error().message, "invalid Dreamcast GDI track list");
}

// Unlike tracks(), sidecars() reports no error: a refused sheet, a missing one and files of
// another type simply add nothing. The tracks of "Disc.GDI" are not on disk and still appear in
// the set, and its upper-case extension is recognised.
TEST(GdiSidecars, CollectsTracksOfReadableSheets) {
  TempDir dir;
  write_file(dir / "a" / "Disc.GDI", "3\n" + TRACK1 + TRACK2 + TRACK3);
  write_file(dir / "b" / "broken.gdi", "2\n" + TRACK1 + TRACK2);
  write_file(dir / "c" / "sheet.cue", "FILE track01.bin BINARY\n");
  const std::vector<fs::path> files = {dir / "a" / "Disc.GDI", dir / "b" / "broken.gdi",
                                       dir / "c" / "sheet.cue", dir / "absent.gdi",
                                       dir / "a" / "track01.bin"};
  const auto set = sidecars(files);
  EXPECT_EQ(set, (std::unordered_set<fs::path>{dir / "a" / "track01.bin", dir / "a" / "track02.raw",
                                               dir / "a" / "track03.bin"}));
}

}  // namespace
}  // namespace rom_manager::gdi
