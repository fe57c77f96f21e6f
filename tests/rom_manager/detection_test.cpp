/*
 * Writes small files into a temporary folder and checks which System detect_from_path gives them,
 * going by extension, marker text, header bytes, size or a CUE sheet beside the file. A call can
 * end in an error, in a success that holds nothing because no system was recognised, or in a
 * system with a title; detected_system folds these for the tables. The CueSheet tests also call
 * the sheet functions directly: cue_referenced_files for the names as written, cue_track_paths for
 * the files behind them. The last test measures how much of a huge image is read.
 */
#include "rom_manager/detection.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace rom_manager::detection {
namespace {

using test_support::TempDir;
using test_support::write_file;

// `size` bytes, zero except for `text` placed at `offset`.
std::string bytes_with(std::size_t size, std::size_t offset, std::string_view text) {
  // The text must fit between offset and size. replace would otherwise lengthen the string, and a
  // test about a cut-off marker would get a whole one.
  std::string bytes(size, '\0');
  bytes.replace(offset, text.size(), text);
  return bytes;
}

// A file of `size` bytes that holds no data blocks.
void write_sparse(const fs::path& path, std::uint64_t size) {
  // resize_file needs an existing file, so an empty one is made first. Growing it leaves a hole
  // that reads as zeros, which lets the tests use 4 GiB images.
  write_file(path, "");
  fs::resize_file(path, size);
}

std::optional<System> detected_system(const fs::path& path) {
  auto detected = detect_from_path(path);
  // An error counts as a test failure here, so a case that expects nullopt cannot pass by failing
  // to read its file. The message is evaluated only when the check fails, when error() may be
  // called.
  EXPECT_TRUE(detected.has_value()) << path << ": " << detected.error().message;
  if (!detected || !*detected) return std::nullopt;
  return (*detected)->system;
}

const std::string SATURN = "SEGA SEGASATURN";
const std::string DREAMCAST = "SEGA SEGAKATANA";
const std::string INES = std::string("NES\x1A", 4);
// Two literals, because a hex escape takes in all hex digits that follow: in one literal the E of
// "ELF" would become part of the escape.
const std::string ELF =
    "\x7F"
    "ELF";

// The cases follow the order of the checks for a .bin: its own markers come before a sibling
// sheet, and size is the last resort. Small sizes such as 100 or 512 bytes keep the size rule out
// of the way.
TEST(Detection, BinDecisionLadder) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> make;
    std::optional<System> expected;
  };
  const std::vector<Case> cases = {
      {"saturn marker wins over a sibling sheet",
       [](const TempDir& dir) {
         // Offset 2368 is 16 bytes into the second 2352-byte sector. The sheet beside it leads to
         // a Dreamcast track, so getting Saturn shows that the file's own marker is looked at
         // first.
         write_file(dir / "game.bin", bytes_with(4096, 2352 + 16, SATURN));
         write_file(dir / "game.cue", "FILE \"track.bin\" BINARY\n");
         write_file(dir / "track.bin", bytes_with(64, 0, DREAMCAST));
       },
       System::SegaSaturn},
      {"saturn marker anywhere in the first 256 KiB",
       [](const TempDir& dir) {
         // The marker has 15 bytes, so from offset 262129 it ends on byte 262143, the last one of
         // the 256 KiB window. The next case moves it one byte on, which puts its final letter
         // outside.
         write_file(dir / "game.bin", bytes_with(300000, 262144 - 15, SATURN));
       },
       System::SegaSaturn},
      {"a marker beyond the first 256 KiB is not seen",
       [](const TempDir& dir) {
         write_file(dir / "game.bin", bytes_with(300000, 262144 - 14, SATURN));
       },
       std::nullopt},
      {"dreamcast marker at a raw sector start",
       [](const TempDir& dir) {
         write_file(dir / "game.bin", bytes_with(8192, 2352 * 2, DREAMCAST));
       },
       System::Dreamcast},
      {"playstation marker",
       [](const TempDir& dir) {
         write_file(dir / "game.bin", bytes_with(40000, 0x9340, "PLAYSTATION"));
       },
       System::PlayStation},
      {"sibling sheet's track decides",
       [](const TempDir& dir) {
         write_file(dir / "game.bin", std::string(100, '\0'));
         write_file(dir / "game.cue", "FILE \"track.bin\" BINARY\n");
         // Offset 20 is neither a sector start nor 16 bytes past one, so within a track the marker
         // is also found elsewhere.
         write_file(dir / "track.bin", bytes_with(64, 20, DREAMCAST));
       },
       System::Dreamcast},
      {"sega at 0x100 is a cartridge",
       [](const TempDir& dir) {
         write_file(dir / "game.bin", bytes_with(512, 0x100, "SEGA MEGA DRIVE"));
       },
       System::MegaDrive},
      {"sega at 0x100 cut to 259 bytes is not",
       [](const TempDir& dir) {
         // "SEGA" at 0x100 fills bytes 256 to 259 and needs a file of 260 bytes. Cut to 259, the
         // file ends in "SEG", which must not match.
         write_file(dir / "game.bin", bytes_with(512, 0x100, "SEGA").substr(0, 259));
       },
       std::nullopt},
      {"sega at 0x100 in exactly 260 bytes",
       [](const TempDir& dir) { write_file(dir / "game.bin", bytes_with(260, 0x100, "SEGA")); },
       System::MegaDrive},
      {"a sheet whose tracks are missing",
       [](const TempDir& dir) {
         write_file(dir / "game.bin", std::string(100, '\0'));
         // The sheet alone is enough to settle on PlayStation: its track does not exist and
         // game.bin holds nothing but zeros.
         write_file(dir / "game.cue", "FILE \"gone.bin\" BINARY\n");
       },
       System::PlayStation},
      {"ines header",
       [](const TempDir& dir) { write_file(dir / "game.bin", INES + std::string(60, '\0')); },
       System::Nes},
      {"first byte 0x80",
       [](const TempDir& dir) { write_file(dir / "game.bin", "\x80\x37\x12\x40rest"); },
       System::Nes},
      {"elf header is not taken",
       [](const TempDir& dir) { write_file(dir / "game.bin", ELF + "rest"); }, std::nullopt},
      {"1 MiB of zeros is a raw disc",
       [](const TempDir& dir) { write_sparse(dir / "game.bin", 1048576); }, System::PlayStation},
      {"one byte short of 1 MiB is not",
       [](const TempDir& dir) { write_sparse(dir / "game.bin", 1048575); }, std::nullopt},
      {"whole 2352-byte sectors",
       [](const TempDir& dir) { write_sparse(dir / "game.bin", 2352 * 500); }, System::PlayStation},
      {"upper-case extension takes the same ladder",
       [](const TempDir& dir) { write_file(dir / "game.BIN", bytes_with(512, 0x100, "SEGA")); },
       System::MegaDrive},
      {"mixed-case extension with a lower-case sheet",
       [](const TempDir& dir) {
         write_file(dir / "game.Bin", std::string(100, '\0'));
         write_file(dir / "game.cue", "REM nothing\n");
       },
       System::PlayStation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    fs::path game;
    // The extension differs in case between the tables' files, so the game is looked up by its
    // stem. The sheet shares that stem and is left out by extension; track.bin has another stem.
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      if (entry.path().stem() == "game" && entry.path().extension() != ".cue") game = entry.path();
    }
    EXPECT_EQ(detected_system(game), c.expected);
  }
}

TEST(Detection, BinWithABrokenSiblingSheetFails) {
  TempDir dir;
  write_file(dir / "game.bin", std::string(100, '\0'));
  // The 100 zero bytes carry no marker, so detection goes on to the sheet. A bad name there fails
  // the whole call; it is not skipped in favour of the later checks.
  write_file(dir / "game.cue", "FILE \"../escape.bin\" BINARY\n");
  auto detected = detect_from_path(dir / "game.bin");
  ASSERT_FALSE(detected);
  EXPECT_EQ(detected.error().kind, io::ErrorKind::InvalidData);
  EXPECT_EQ(detected.error().message, "invalid CUE track name");
}

TEST(Detection, IsoKinds) {
  std::string gamecube(64, '\0');
  // The GameCube magic sits in bytes 28 to 31 and the Wii magic in bytes 24 to 27. A file of 28
  // bytes is therefore enough for Wii, as one case below checks.
  gamecube.replace(0x1C, 4, "\xC2\x33\x9F\x3D");
  std::string wii(64, '\0');
  wii.replace(0x18, 4, "\x5D\x1C\x9E\xA3");
  // The descriptor's text starts one byte into the block at 0x8000. With it, a missing PSP_GAME
  // means PlayStation; without it, PSP_GAME still means PSP, and having neither means no answer.
  const std::string iso9660 = bytes_with(0x8000 + 2048, 0x8001, "CD001");
  const std::string iso9660_psp = bytes_with(0x8000 + 4096, 0x8001, "CD001") + "PSP_GAME";
  const std::string psp_without_descriptor = std::string(1000, '\0') + "PSP_GAME";
  struct Case {
    std::string name;
    std::string bytes;
    std::optional<System> expected;
  };
  const std::vector<Case> cases = {
      {"three bytes", "abc", std::nullopt},
      {"gamecube disc", gamecube, System::GameCube},
      {"wii disc", wii, System::Wii},
      {"wii magic in a 28-byte file", wii.substr(0, 28), System::Wii},
      {"iso 9660 with PSP_GAME", iso9660_psp, System::Psp},
      {"iso 9660 without PSP_GAME", iso9660, System::PlayStation},
      {"PSP_GAME without a descriptor", psp_without_descriptor, System::Psp},
      {"neither", std::string(0x9000, 'x'), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "disc.iso", c.bytes);
    EXPECT_EQ(detected_system(dir / "disc.iso"), c.expected);
  }
}

TEST(Detection, PspMarkerOnlyCountsInTheFirst8MiB) {
  TempDir dir;
  const fs::path iso = dir / "late.iso";
  write_sparse(iso, 9 * 1024 * 1024);
  {
    // Opening for reading as well as writing keeps the 9 MiB in place, where writing alone would
    // truncate the file. The enclosing block closes the stream, so the bytes are on file before
    // detection reads them.
    std::fstream out(iso, std::ios::in | std::ios::out | std::ios::binary);
    // Starting 4 bytes before the limit puts "PSP_" inside the first 8 MiB and "GAME" behind it,
    // so a search that stops at the limit sees half the marker.
    out.seekp(8 * 1024 * 1024 - 4);
    out.write("PSP_GAME", 8);
  }
  EXPECT_EQ(looks_like_psp_iso(iso), false);
  // The size rule for .bin files does not apply to .iso: 9 MiB without a known marker stays
  // unrecognised.
  EXPECT_EQ(detected_system(iso), std::nullopt);
}

TEST(Detection, ExtensionsTitlesAndHeaders) {
  struct Case {
    std::string file_name;
    std::string bytes;
    std::optional<System> expected;
    std::string title;
  };
  // Only the last extension counts, so "x.bin.txt" gets the plain header test and its "SEGA" is
  // ignored. The name ".bin" has no extension at all by the rules of std::filesystem, so it is
  // treated the same way and keeps its full name as title.
  const std::vector<Case> cases = {
      {"Quest (USA).gba", "", System::GameBoyAdvance, "Quest (USA)"},
      {"Quest.GBA", "", System::GameBoyAdvance, "Quest"},
      {"x.bin.txt", bytes_with(512, 0x100, "SEGA"), std::nullopt, ""},
      {"x.bin.txt", INES, System::Nes, "x.bin"},
      {".bin", INES + "rest", System::Nes, ".bin"},
      {".bin", bytes_with(512, 0x100, "SEGA"), std::nullopt, ""},
      {"no_extension", INES, System::Nes, "no_extension"},
      {"no_extension", std::string("\x80\0\0\0", 4), System::Nes, "no_extension"},
      // The header test needs four bytes.
      {"no_extension", "\x80", std::nullopt, ""},
      {"no_extension", "", std::nullopt, ""},
      {"program.elf", ELF + "rest", System::Wii, "program"},
      {"trailing.", "\x80\x01\x02\x03", System::Nes, "trailing"},
  };
  for (const Case& c : cases) {
    // Several cases share a file name, so the size is added to tell them apart in a failure.
    SCOPED_TRACE(c.file_name + " / " + std::to_string(c.bytes.size()));
    TempDir dir;
    write_file(dir / c.file_name, c.bytes);
    auto detected = detect_from_path(dir / c.file_name);
    ASSERT_TRUE(detected) << detected.error().message;
    // When no system is expected there is no title to compare, and the title column is left empty.
    if (!c.expected) {
      EXPECT_EQ(*detected, std::nullopt);
      continue;
    }
    ASSERT_TRUE(*detected);
    EXPECT_EQ((*detected)->system, *c.expected);
    EXPECT_EQ((*detected)->title, c.title);
  }
}

TEST(Detection, NonUtf8NameIsUntitled) {
  TempDir dir;
  // A lone 0xE9 byte is not valid UTF-8. The title falls back to "Untitled", while the extension
  // still gives the system.
  const fs::path file = dir / std::string("caf\xE9.nes");
  write_file(file, INES);
  auto detected = detect_from_path(file);
  ASSERT_TRUE(detected && *detected);
  EXPECT_EQ(**detected, (Detected{"Untitled", System::Nes}));
}

TEST(Detection, MissingFileIsAnErrorOnlyWhereBytesAreNeeded) {
  TempDir dir;
  auto bin = detect_from_path(dir / "absent.bin");
  ASSERT_FALSE(bin);
  EXPECT_EQ(bin.error().kind, io::ErrorKind::NotFound);
  // Without an extension the header has to be read, so a missing file is an error here too.
  EXPECT_FALSE(detect_from_path(dir / "absent"));
  // An ordinary extension is decided by the table alone.
  auto gba = detect_from_path(dir / "absent.gba");
  ASSERT_TRUE(gba && *gba);
  EXPECT_EQ((*gba)->system, System::GameBoyAdvance);
}

TEST(Detection, MarkerAtSectorStarts) {
  const std::string marker = "SEGA SEGAKATANA";
  // Cuts the marker to the room left after offset, so the buffer keeps the given size. For size 14
  // and offset 0, 14 of the 15 marker bytes are placed and the result must be false.
  const auto at = [&](std::size_t size, std::size_t offset) {
    const std::string bytes =
        bytes_with(size, offset, marker.substr(0, std::min(marker.size(), size - offset)));
    return buffer_has_marker_at_sector_starts(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), marker);
  };
  EXPECT_TRUE(at(15, 0));
  EXPECT_FALSE(at(14, 0));
  // Sectors 0 to 7 are compared, for both 2048 and 2352 bytes, at their start and 16 bytes in.
  // Sector 8 is past that range, although the buffer is long enough.
  EXPECT_TRUE(at(32768, 2048 * 7));
  EXPECT_FALSE(at(32768, 2048 * 8));
  EXPECT_TRUE(at(32768, 2048 * 3 + 16));
  EXPECT_TRUE(at(32768, 2352 * 5));
  EXPECT_TRUE(at(32768, 2352 * 7 + 16));
  EXPECT_FALSE(at(32768, 2352 * 7 + 17));
  // The last whole marker that fits is still compared.
  EXPECT_TRUE(at(2048 + 15, 2048));
  // Offset 16 is a compared position, but just 14 bytes remain there, one too few for the marker.
  EXPECT_FALSE(at(30, 16));
}

// No track file is created here: cue_referenced_files returns the names as the sheet gives them,
// in order and with repeats, without asking whether the files exist.
TEST(CueSheet, ReferencedFiles) {
  struct Case {
    std::string name;
    std::string sheet;
    std::vector<std::string> files;
  };
  const std::vector<Case> cases = {
      {"quoted name with spaces",
       "FILE \"Game (Track 1).bin\" BINARY\n  TRACK 01 MODE2/2352\n    INDEX 01 00:00:00\n",
       {"Game (Track 1).bin"}},
      {"lower-case keyword, bare name", "file track.bin binary\n", {"track.bin"}},
      {"duplicates kept, CRLF, comments",
       "REM made by hand\r\nFILE \"a.bin\" BINARY\r\nFILE a.bin BINARY\r\n\r\nFILE \"sub/b.wav\" "
       "WAVE\r\n",
       {"a.bin", "a.bin", "sub/b.wav"}},
      {"tab after the keyword, no type", "\tFILE\ttrack.bin", {"track.bin"}},
      {"unicode white space separates", "FILE\u3000track.bin\u00A0BINARY\n", {"track.bin"}},
      {"bare keyword is skipped", "FILE\nFILES x.bin\nFILEx.bin\n", {}},
      {"back-slashes kept", "FILE \"sub\\t.bin\" BINARY\n", {"sub\\t.bin"}},
      {"empty sheet", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "game.cue", c.sheet);
    auto files = cue_referenced_files(dir / "game.cue");
    ASSERT_TRUE(files) << files.error().message;
    EXPECT_EQ(*files, c.files);
  }
}

TEST(CueSheet, RefusedNames) {
  using namespace std::string_literals;
  // The last two lines need the s suffix. As plain literals they would end at the NUL, and the
  // final one would turn into the acceptable name "track.bin".
  const std::vector<std::string> lines = {
      "FILE \"../x.bin\" BINARY",     "FILE \"C:\\x.bin\" BINARY",
      "FILE /abs.bin BINARY",         "FILE \"a//b.bin\" BINARY",
      "FILE \"a\\..\\b.bin\" BINARY", "FILE \"./x.bin\" BINARY",
      "FILE \"unclosed.bin BINARY",   "FILE \"\" BINARY",
      "FILE \"dir/\" BINARY",
      // Every system call would see these names cut at the NUL.
      "FILE \"track.bin\0.iso\" BINARY"s,
      "FILE track.bin\0x BINARY"s,
  };
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    TempDir dir;
    // A valid line comes first to show that one refused name fails the whole sheet, with no
    // partial list returned.
    write_file(dir / "game.cue", "FILE \"good.bin\" BINARY\n" + line + "\n");
    auto files = cue_referenced_files(dir / "game.cue");
    ASSERT_FALSE(files);
    EXPECT_EQ(files.error().kind, io::ErrorKind::InvalidData);
    EXPECT_EQ(files.error().message, "invalid CUE track name");
  }
}

TEST(CueSheet, SizeCapAndEncoding) {
  TempDir dir;
  const std::string line = "FILE \"a.bin\" BINARY\n";
  // Blank padding brings the sheet to exactly MAX_CUE_SHEET_BYTES without adding a name. That size
  // is still accepted, and one more space is refused.
  const std::string at_cap = line + std::string(MAX_CUE_SHEET_BYTES - line.size(), ' ');
  write_file(dir / "full.cue", at_cap);
  auto full = cue_referenced_files(dir / "full.cue");
  ASSERT_TRUE(full) << full.error().message;
  EXPECT_EQ(*full, std::vector<std::string>{"a.bin"});

  write_file(dir / "over.cue", at_cap + " ");
  auto over = cue_referenced_files(dir / "over.cue");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().kind, io::ErrorKind::InvalidData);

  // A huge sparse sheet is refused after reading just past the cap.
  write_sparse(dir / "huge.cue", std::uint64_t{4} << 30);
  EXPECT_FALSE(cue_referenced_files(dir / "huge.cue"));

  // A sheet that is not valid UTF-8 is refused as a whole, unlike a file name with such a byte,
  // which merely loses its title.
  write_file(dir / "latin1.cue", "FILE \"caf\xE9.bin\" BINARY\n");
  auto latin1 = cue_referenced_files(dir / "latin1.cue");
  ASSERT_FALSE(latin1);
  EXPECT_EQ(latin1.error().kind, io::ErrorKind::InvalidData);
}

TEST(CueSheet, SniffAndCueDetection) {
  struct Case {
    std::string name;
    std::function<void(const TempDir&)> make;
    System expected;
  };
  const std::vector<Case> cases = {
      {"tracks all missing",
       [](const TempDir& dir) {
         write_file(dir / "game.cue", "FILE a.bin BINARY\nFILE b.bin BINARY\n");
       },
       System::PlayStation},
      {"tracks without markers",
       [](const TempDir& dir) {
         write_file(dir / "game.cue", "FILE a.bin BINARY\n");
         write_file(dir / "a.bin", std::string(5000, '\0'));
       },
       System::PlayStation},
      {"first existing track decides",
       [](const TempDir& dir) {
         // gone.bin is passed over because it does not exist. Of the two that do, "d c.bin" is
         // listed first, so Dreamcast wins although s.bin carries a Saturn marker.
         write_file(dir / "game.cue",
                    "FILE gone.bin BINARY\nFILE \"d c.bin\" BINARY\nFILE s.bin BINARY\n");
         write_file(dir / "d c.bin", bytes_with(4096, 16, DREAMCAST));
         write_file(dir / "s.bin", bytes_with(4096, 0, SATURN));
       },
       System::Dreamcast},
      {"a later track decides when the first tells nothing",
       [](const TempDir& dir) {
         write_file(dir / "game.cue", "FILE a.bin BINARY\nFILE sub/s.bin BINARY\n");
         // This track exists but tells nothing, so the search has to move on to the second one
         // instead of settling for PlayStation.
         write_file(dir / "a.bin", std::string(100, '\0'));
         write_file(dir / "sub" / "s.bin", bytes_with(4096, 0, SATURN));
       },
       System::SegaSaturn},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    c.make(dir);
    EXPECT_EQ(detected_system(dir / "game.cue"), c.expected);
  }
}

TEST(CueSheet, TrackLinkLeavingTheFolderIsRefused) {
  TempDir outside;
  write_file(outside / "secret.bin", bytes_with(4096, 0, SATURN));
  TempDir dir;
  write_file(dir / "game.cue", "FILE \"track.bin\" BINARY\n");
  // The name in the sheet is harmless by itself; only following the link shows that the track lies
  // outside the sheet's folder.
  fs::create_symlink(outside / "secret.bin", dir / "track.bin");

  // The two calls succeed with different types. Mapping each value to an int gives both results
  // one type, so one loop can check them, and errors pass through map unchanged.
  for (const auto& result : {detect_from_path(dir / "game.cue").map([](auto) { return 0; }),
                             cue_track_paths(dir / "game.cue").map([](auto) { return 0; })}) {
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, io::ErrorKind::InvalidData);
    EXPECT_EQ(result.error().message, "invalid CUE track name");
  }

  // A link that stays inside the folder is fine.
  write_file(dir / "real" / "t.bin", bytes_with(4096, 0, SATURN));
  // remove takes away the link, not the file it points to, and create_symlink would fail if the
  // name were still in use.
  fs::remove(dir / "track.bin");
  fs::create_symlink(dir / "real" / "t.bin", dir / "track.bin");
  EXPECT_EQ(detected_system(dir / "game.cue"), System::SegaSaturn);
}

TEST(CueSheet, TrackPaths) {
  TempDir dir;
  write_file(dir / "game.cue", "FILE \"a.bin\" BINARY\nFILE a.bin BINARY\nFILE sub/b.wav WAVE\n");
  write_file(dir / "a.bin", "x");
  write_file(dir / "sub" / "b.wav", "x");
  auto tracks = cue_track_paths(dir / "game.cue");
  ASSERT_TRUE(tracks) << tracks.error().message;
  EXPECT_EQ(*tracks, (std::vector<fs::path>{dir / "a.bin", dir / "a.bin", dir / "sub/b.wav"}));

  fs::remove(dir / "sub" / "b.wav");
  // A directory under the track's name does not count as a track. The error quotes the name from
  // the sheet, not the full path.
  fs::create_directory(dir / "sub" / "b.wav");
  auto missing = cue_track_paths(dir / "game.cue");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), io::Error(io::ErrorKind::NotFound, "missing track sub/b.wav"));

  // A sheet without FILE lines is a success with an empty list, not an error.
  write_file(dir / "empty.cue", "REM nothing\n");
  auto empty = cue_track_paths(dir / "empty.cue");
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // A bare file name has an empty parent path, so there is no folder to resolve tracks against,
  // and the call is refused as InvalidInput.
  auto no_parent = cue_track_paths("game.cue");
  ASSERT_FALSE(no_parent);
  EXPECT_EQ(no_parent.error().kind, io::ErrorKind::InvalidInput);
}

// Bytes this process has read through read(2) and friends so far.
std::optional<std::uint64_t> bytes_read_by_process() {
  // The file holds "name: value" pairs, which the loop reads two at a time. If it cannot be opened
  // the loop does not run, and the caller gets nullopt and skips its test.
  std::ifstream io("/proc/self/io");
  std::string key;
  std::uint64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return std::nullopt;
}

TEST(Detection, LargeImagesAreOnlyProbed) {
  if (!bytes_read_by_process()) GTEST_SKIP() << "/proc/self/io is not readable here";
  TempDir dir;
  const std::uint64_t four_gib = std::uint64_t{4} << 30;
  write_sparse(dir / "big.iso", four_gib);
  write_sparse(dir / "big.bin", four_gib);
  write_sparse(dir / "track.bin", four_gib);
  // Both tracks are all zeros, so neither settles the matter and both are scanned. That is the
  // costliest path for this sheet, hence twice 256 KiB in its budget.
  write_file(dir / "sheet.cue", "FILE track.bin BINARY\nFILE big.bin BINARY\n");

  struct Case {
    fs::path path;
    std::optional<System> expected;
    std::uint64_t budget;
  };
  const std::vector<Case> cases = {
      // 32 + 8 bytes, then at most 8 MiB for the PSP probe.
      {dir / "big.iso", std::nullopt, 8 * 1024 * 1024 + 4096},
      // 256 KiB marker scan, 272 and 16 header bytes.
      {dir / "big.bin", System::PlayStation, 256 * 1024 + 4096},
      // The sheet, then 256 KiB of each track.
      {dir / "sheet.cue", System::PlayStation, 2 * 256 * 1024 + 4096},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.filename().string());
    // The counter covers the whole process and includes the small reads of /proc/self/io itself,
    // for which the extra 4096 bytes leave room. Reading a hole counts like reading data, so a
    // scan of the full 4 GiB would far exceed the largest budget, about 8 MiB.
    const std::uint64_t before = *bytes_read_by_process();
    EXPECT_EQ(detected_system(c.path), c.expected);
    const std::uint64_t read = *bytes_read_by_process() - before;
    EXPECT_LE(read, c.budget);
  }
}

}  // namespace
}  // namespace rom_manager::detection
