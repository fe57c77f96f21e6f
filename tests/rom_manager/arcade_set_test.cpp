/*
 * Checks how Neo Geo sets are recognised and named, from single file names up to whole folders and
 * ZIP files. The first tests run tables of names through the rules for chip kinds, BIOS names, set
 * names, titles and archive members. The Folders fixture then writes tiny files into a temporary
 * folder and expects the folder and ZIP detectors to agree with those rules. File contents play no
 * part in recognition here, since the chips hold just a line of text. Each fixture test gets its
 * own temporary folder, so the tests do not depend on their order.
 */
#include "rom_manager/arcade_set.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "rom_manager/neogeo_titles.h"
#include "support/temp_dir.h"
#include "support/zip_tool.h"

namespace fs = std::filesystem;
namespace arcade_set = rom_manager::arcade_set;
namespace neogeo_titles = rom_manager::neogeo_titles;
using test_support::TempDir;
using test_support::write_file;
using test_support::zip_members;

namespace {

TEST(ChipKind, NamesAndTheirKinds) {
  struct Case {
    const char* name;
    std::optional<std::string_view> kind;
  };
  // An empty second value means no kind. The letter rule in numbers: mslug-c1a has just "a" after
  // -c1 and is a c1 chip, while mslug-c1a2 has a digit there and is none. In kof-v1v2 the text
  // after -v1 is "v2", which fails the same way, and v2 itself has no separator before it.
  const Case cases[] = {
      {"201-p1.p1", "p1"},        // by the extension
      {"kof98_p1.rom", "p1"},     // by the end of the stem
      {"mslug-c1a.bin", "c1"},    // only letters after the last -c1
      {"mslug_c1a", "c1"},        //
      {"262-c1-08-e0.bin", {}},   // more than letters after the last -c1
      {"262-c1-08-e0.c1", "c1"},  // the extension wins
      {"mslug-c1a2", {}},         //
      {"ROM.C1", "c1"},           // the extension is compared lowercased
      {"c1", {}},                 // a bare kind is no kind
      {"p1", {}},                 //
      {"x-sp1", "sp1"},           // table order: sp1 before p1
      {"kof-v1v2", {}},           //
      {"game.s1.bin", "s1"},      // ".K" ending the stem
      {"sfix.sfix", {}},          //
      {"README.TXT", {}},         //
      {"..", {}},                 //
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto kind = arcade_set::chip_type_of(c.name);
    EXPECT_EQ(kind, c.kind);
    // Kinds are handed out as the table's own strings.
    if (kind) {
      // Compares addresses, not text: a view into the caller's file name would have the same
      // letters but dangle once that name is gone. Views into the table can be kept after the
      // argument has been destroyed.
      EXPECT_NE(std::find_if(arcade_set::CHIP_KINDS.begin(), arcade_set::CHIP_KINDS.end(),
                             [&](std::string_view k) { return k.data() == kind->data(); }),
                arcade_set::CHIP_KINDS.end());
    }
  }
}

TEST(ChipKind, ProgramAndGraphicsKinds) {
  std::vector<std::string_view> program;
  std::vector<std::string_view> graphics;
  for (std::string_view kind : arcade_set::CHIP_KINDS) {
    if (arcade_set::is_program_kind(kind)) program.push_back(kind);
    if (arcade_set::is_graphics_kind(kind)) graphics.push_back(kind);
    // A kind may be in one group or in neither, but not in both, since a set needs a chip from
    // each.
    EXPECT_FALSE(arcade_set::is_program_kind(kind) && arcade_set::is_graphics_kind(kind));
  }
  // The vector is filled in table order, so this also pins sp1 and sp2 ahead of p1 and p2, the
  // order the x-sp1 case above needs.
  EXPECT_EQ(program, (std::vector<std::string_view>{"sp1", "sp2", "ep1", "ep2", "p1", "p2", "p3",
                                                    "p4", "p5", "p6", "p7", "p8", "p9"}));
  EXPECT_EQ(graphics.size(), 9u);
}

TEST(BiosName, NeoGeoBiosNames) {
  for (const char* name : {"SP-S2.SP1", "sp-s2.sp1", "neogeo.zip", "NEOGEO.ZIP", "uni-bios_4_0.rom",
                           "sfix.sfix", "sm1.sm1", "sp1.jipan.1024", "asia-s3.rom", "japan-j3.bin",
                           "vs-bios.rom", "aes-neo-geo.rom", "NEO-GEO.BIN"}) {
    EXPECT_TRUE(arcade_set::is_neogeo_bios_filename(name)) << name;
  }
  // Near misses: a bare kind without a file name around it, the right stem with another archive
  // extension, a game's own chip, and the empty name, which must give false and not read past its
  // end.
  for (const char* name : {"aes.zip", "sp", "sp1", "000-lo.lo", "mslug-p1.p1", "neogeo.7z", ""}) {
    EXPECT_FALSE(arcade_set::is_neogeo_bios_filename(name)) << name;
  }
  // A set folder's BIOS images also take the one member every archive needs.
  EXPECT_TRUE(arcade_set::is_set_bios_file("000-LO.LO"));
  EXPECT_TRUE(arcade_set::is_set_bios_file("sfix.sfix"));
  EXPECT_FALSE(arcade_set::is_set_bios_file("aes.zip"));
}

TEST(SetNames, ArchiveNamesAndTitles) {
  // Letters are lowercased, a run of other characters becomes one underscore, and underscores at
  // the ends are dropped. Here the space and the " (" give one each and the ")" gives one that is
  // trimmed. If nothing is left, the name falls back to "game".
  EXPECT_EQ(arcade_set::arcade_zip_file_name("Metal Slug (Japan)"), "metal_slug_japan.zip");
  EXPECT_EQ(arcade_set::arcade_zip_file_name("!!!"), "game.zip");
  EXPECT_EQ(arcade_set::arcade_zip_file_name(""), "game.zip");
  EXPECT_EQ(arcade_set::arcade_zip_file_name("__x__"), "x.zip");
  // The two bytes of the first letter are not ASCII, so they become an underscore that is then
  // trimmed from the front.
  EXPECT_EQ(arcade_set::arcade_zip_file_name("Über Spiel"), "ber_spiel.zip");
  // Four non-ASCII bytes in a row still give a single underscore. The literal is split because a
  // 'b' right after \xa9 would be read as another digit of the hex escape.
  EXPECT_EQ(arcade_set::arcade_zip_file_name("a\xc3\xa9\xc3\xa9"
                                             "b"),
            "a_b.zip");

  struct Case {
    const char* stem;
    const char* set_name;
    const char* title;
  };
  // The set name is derived first and then looked up for a title. "kof 98" becomes kof_98, which
  // has no row, so the trimmed stem itself serves as the title. The input is already a stem:
  // "a.zip" does not lose an extension, its dot turns into an underscore. A blank stem gets both
  // fallbacks.
  const Case cases[] = {
      {"MSLUG", "mslug", "Metal Slug - Super Vehicle-001"},
      {"mygame", "mygame", "mygame"},
      {"kof98", "kof98",
       "The King of Fighters '98 - The Slugfest / King of Fighters '98 - dream match never ends"},
      {"KOF98", "kof98",
       "The King of Fighters '98 - The Slugfest / King of Fighters '98 - dream match never ends"},
      {"kof 98", "kof_98", "kof 98"},
      {"a.zip", "a_zip", "a.zip"},
      {"Metal Slug (Japan)", "metal_slug_japan", "Metal Slug (Japan)"},
      {"  garou \t", "garou", "Garou - Mark of the Wolves"},
      {"   ", "game", "Neo Geo Game"},
      {"", "game", "Neo Geo Game"},
      {"\xe3\x80\x80", "game", "Neo Geo Game"},  // an ideographic space is white space too
      {"set.zip", "set_zip", "set.zip"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stem);
    const auto [set_name, title] = arcade_set::names_from_stem(c.stem);
    EXPECT_EQ(set_name, c.set_name);
    EXPECT_EQ(title, c.title);
  }
}

TEST(TitleTable, SortedUniqueWellFormedRows) {
  const auto& rows = neogeo_titles::TITLES;
  // The row count, the first and last names and the number of cleaned titles below are fixed
  // figures, so adding or removing rows means updating them along with the table.
  ASSERT_EQ(rows.size(), 651u);
  EXPECT_EQ(rows.front().set_name, "19yy");
  EXPECT_EQ(rows.back().set_name, "zupapa");
  std::size_t changed = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];
    SCOPED_TRACE(std::string(row.set_name));
    if (i > 0) {
      // A strict comparison proves both sorting and uniqueness in one pass. The binary search
      // depends on it: a row out of place could be missed although it is in the table.
      EXPECT_LT(rows[i - 1].set_name, row.set_name);
    }
    EXPECT_GE(row.set_name.size(), 3u);
    EXPECT_LE(row.set_name.size(), 13u);
    // Digits sort before letters in byte order, which is why 19yy is the first row.
    EXPECT_TRUE(std::all_of(row.set_name.begin(), row.set_name.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    }));
    EXPECT_LE(row.title.size(), 133u);
    // Every row is found by the binary search.
    EXPECT_EQ(neogeo_titles::title_for(row.set_name), neogeo_titles::clean_title(row.title));
    if (neogeo_titles::clean_title(row.title) != row.title) ++changed;
  }
  EXPECT_EQ(changed, 106u);
  // The lookup does not fold case, so a caller has to pass a lowercase name, as names_from_stem
  // does for MSLUG.
  EXPECT_EQ(neogeo_titles::title_for("MSLUG"), std::nullopt);  // exact bytes
  EXPECT_EQ(neogeo_titles::title_for("nosuchset"), std::nullopt);
}

TEST(TitleTable, TitlesAsHandedOut) {
  struct Case {
    const char* set_name;
    const char* title;
  };
  // The pbobblen title keeps its bracket: the group holds one catalogue number and does not begin
  // with it. A group goes when it starts with such a number or contains both an NGM and an NGH
  // number.
  const Case cases[] = {
      {"mslug", "Metal Slug - Super Vehicle-001"},
      {"3countb", "3 Count Bout / Fire Suplex"},
      {"garou", "Garou - Mark of the Wolves"},
      {"burningfh", "Burning Fight"},
      {"kof2001", "The King of Fighters 2001"},
      {"fatfury3a",
       "Fatal Fury 3 - Road to the Final Victory / Garou Densetsu 3 - haruka-naru tatakai "
       "(alternate set)"},
      {"pbobblen", "Puzzle Bobble / Bust-A-Move (Neo-Geo, NGM-083)"},
      {"19yy", "19YY (Neo CD conversion, ADK World)"},
  };
  for (const Case& c : cases) EXPECT_EQ(neogeo_titles::title_for(c.set_name), c.title);
}

TEST(TitleTable, CleaningRules) {
  struct Case {
    const char* title;
    const char* cleaned;
  };
  // In "A (b (NGM-1) c)" just the inner group is dropped, and the doubled space it leaves is
  // closed. For "- (NGH-2) /" removing the group leaves "- /", trimming takes both signs away, and
  // because an empty title is no use the input comes back unchanged.
  const Case cases[] = {
      {"A (ngm-001) B", "A B"},        // compared uppercased
      {"A (x NGM-1 NGH-1)", "A"},      // both numbers anywhere
      {"A (x NGM-1)", "A (x NGM-1)"},  // one number, not leading
      {"A (b (NGM-1) c)", "A (b c)"},  // a group inside a group
      {"A (open", "A (open"},          // no closing bracket
      {"  A  \t B  - ", "A B"},        // spacing, trailing '-'
      {"/ A -", "A"},                  //
      {"(NGM-001)", "(NGM-001)"},      // nothing left: uncleaned
      {"- (NGH-2) /", "- (NGH-2) /"},  //
  };
  for (const Case& c : cases) EXPECT_EQ(neogeo_titles::clean_title(c.title), c.cleaned) << c.title;
}

TEST(MemberName, ChipNamingRule) {
  struct Case {
    const char* file;
    const char* member;
  };
  // The separator before the kind becomes '-' and the kind becomes the extension. If the stem does
  // not already end in the kind, it is appended: 262-c1-08-e0.c1 gives 262-c1-08-e0-c1.c1, and
  // c1.c1 gives c1-c1.c1. In kof98_c1a the trailing letter still counts as ending in the kind. A
  // leading '-' is dropped, and a file without a kind keeps its name and its case.
  const Case cases[] = {
      {"201-p1.p1", "201-p1.p1"},
      {"MSLUG-P1.P1", "mslug-p1.p1"},
      {"mslug-p1.bin", "mslug-p1.p1"},
      {"kof98_c1a.rom", "kof98-c1a.c1"},
      {"262-c1-08-e0.c1", "262-c1-08-e0-c1.c1"},
      {"c1.c1", "c1-c1.c1"},
      {"-c1.c1", "c1.c1"},
      {"sp-s2.sp1", "sp-s2-sp1.sp1"},
      {"sfix.sfix", "sfix.sfix"},
      {"README.TXT", "README.TXT"},
      {"game.s1.bin", "game-s1.s1"},
  };
  for (const Case& c : cases) EXPECT_EQ(arcade_set::member_name(c.file), c.member) << c.file;
}

class Folders : public ::testing::Test {
 protected:
  // Missing parents are created and an existing folder is accepted, so a test can fill a parent
  // after its child, as ZipInputs does with src/roms and src.
  fs::path folder(const std::string& name, const std::vector<std::string>& files) {
    const fs::path dir = tmp_ / name;
    fs::create_directories(dir);
    for (const std::string& file : files) write_file(dir / file, "data of " + file);
    return dir;
  }
  TempDir tmp_;
};

TEST_F(Folders, FolderSetWithChipsAndBios) {
  const fs::path dir = folder("mslug", {"mslug-p1.p1", "mslug-c1.c1", "mslug-c2.c2", "sfix.sfix",
                                        "neo-geo.rom", "000-lo.lo", "readme.txt"});
  const auto set = arcade_set::detect_neogeo_dir(dir);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->set_name, "mslug");
  EXPECT_EQ(set->title, "Metal Slug - Super Vehicle-001");
  EXPECT_EQ(set->system, rom_manager::System::NeoGeo);
  // The two chips of one kind and the program chip make three; readme.txt lands in neither list.
  EXPECT_EQ(set->files.size(), 3u);
  // 000-lo.lo is no BIOS name, but every BIOS archive needs it.
  EXPECT_EQ(set->bios_files.size(), 3u);
  for (const fs::path& file : set->files) EXPECT_EQ(file.parent_path(), dir);

  // The listing order is kept as the folder yields it.
  std::vector<fs::path> listed;
  // The order of a directory iterator is unspecified, so the expected list comes from a second
  // pass over the unchanged folder and not from a fixed order.
  for (const auto& entry : fs::directory_iterator(dir))
    if (arcade_set::chip_type_of(entry.path().filename().native())) listed.push_back(entry.path());
  EXPECT_EQ(set->files, listed);

  // A trailing separator names the same folder.
  const auto again = arcade_set::detect_neogeo_dir(dir.string() + "/");
  ASSERT_TRUE(again);
  // A path ending in a separator has an empty filename(), so the name must be taken from the
  // folder before it.
  EXPECT_EQ(again->set_name, "mslug");
}

TEST_F(Folders, FoldersThatAreNoSet) {
  struct Case {
    const char* name;
    std::vector<std::string> files;
  };
  // A set needs at least three chips, with a program and a graphics chip among them. BIOS images
  // do not count, even when their extension is a chip kind: two_chips has seven files but two
  // chips. The last two cases have a third chip that drops out, .p1 for its leading dot and
  // sp-1.c2 because it passes as a BIOS name.
  const std::vector<Case> cases = {
      {"two_chips",
       {"a-p1.p1", "a-c1.c1", "sfix.sfix", "sm1.sm1", "sp-s2.sp1", "neo-geo.rom", "uni-bios.rom"}},
      {"sound_only", {"a-v1.v1", "a-v2.v2", "a-m1.m1"}},
      {"no_graphics", {"a-p1.p1", "a-p2.p2", "a-m1.m1", "a-s1.s1"}},
      {"no_program", {"a-c1.c1", "a-c2.c2", "a-v1.v1"}},
      {"hidden_chip", {"a-p1.p1", "a-c1.c1", ".p1"}},
      {"bios_named_chips", {"a-p1.p1", "a-c1.c1", "sp-1.c2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(arcade_set::detect_neogeo_dir(folder(c.name, c.files)), std::nullopt);
  }

  // Chips in a sub-folder only.
  const fs::path outer = folder("outer", {});
  folder("outer/inner", {"a-p1.p1", "a-c1.c1", "a-c2.c2"});
  EXPECT_EQ(arcade_set::detect_neogeo_dir(outer), std::nullopt);
  // The inner folder is a set by itself, so the outer one fails because sub-folders are not
  // searched.
  EXPECT_TRUE(arcade_set::detect_neogeo_dir(outer / "inner"));

  // A chip-named folder is not a chip file.
  const fs::path with_dir = folder("with_dir", {"a-p1.p1", "a-c1.c1"});
  fs::create_directory(with_dir / "a-c2.c2");
  EXPECT_EQ(arcade_set::detect_neogeo_dir(with_dir), std::nullopt);

  // One file name that is not UTF-8 makes the whole folder no set.
  const fs::path bad_name = folder("bad_name", {"a-p1.p1", "a-c1.c1", "a-c2.c2"});
  write_file(bad_name / "\xff.txt", "x");
  EXPECT_EQ(arcade_set::detect_neogeo_dir(bad_name), std::nullopt);

  // A missing path and a path to a regular file are answered with no set, not with an exception.
  EXPECT_EQ(arcade_set::detect_neogeo_dir(tmp_ / "missing"), std::nullopt);
  EXPECT_EQ(arcade_set::detect_neogeo_dir(bad_name / "a-p1.p1"), std::nullopt);
}

TEST_F(Folders, FolderSetSymlinkedChipsCount) {
  const fs::path real = folder("real", {"x-p1.p1", "x-c1.c1", "x-c2.c2"});
  const fs::path dir = folder("linked", {});
  // Each link points to a regular file, so the detector must judge the target; by the link's own
  // type no chip would be left.
  for (const auto& entry : fs::directory_iterator(real))
    fs::create_symlink(entry.path(), dir / entry.path().filename());
  const auto set = arcade_set::detect_neogeo_dir(dir);
  ASSERT_TRUE(set);
  EXPECT_EQ(set->files.size(), 3u);
}

TEST_F(Folders, ZipInputs) {
  folder("src/roms", {"201-p1.p1", "201-c1.c1", "201-s1.s1"});
  folder("src", {"sp-s2.sp1", "sfix.sfix", "sm1.sm1", "x-p1.p1", "x-c1.c1"});
  folder("src/sub", {".c2", "z-p1.p1"});

  // With -r the members are stored as roms/201-p1.p1 and so on. Chips below a folder count inside
  // a ZIP, unlike in a folder on disk.
  ASSERT_TRUE(zip_members(tmp_ / "MSLUG.ZIP", tmp_ / "src", {"roms"}, {"-r"}));
  const auto set = arcade_set::detect_neogeo_zip(tmp_ / "MSLUG.ZIP");
  ASSERT_TRUE(set);
  EXPECT_EQ(set->set_name, "mslug");
  EXPECT_EQ(set->title, "Metal Slug - Super Vehicle-001");
  // The set consists of the ZIP itself and not of its members, which is the form the packer copies
  // as it is.
  EXPECT_EQ(set->files, std::vector<fs::path>{tmp_ / "MSLUG.ZIP"});
  EXPECT_TRUE(set->bios_files.empty());

  // The same members under the BIOS archives' names, or another extension, or
  // another format, are not tested as sets.
  for (const char* name : {"neogeo.zip", "NeoGeo.Zip", "aes.zip", "mslug.bin"}) {
    ASSERT_TRUE(zip_members(tmp_ / name, tmp_ / "src", {"roms"}, {"-r"}));
    EXPECT_EQ(arcade_set::detect_neogeo_zip(tmp_ / name), std::nullopt) << name;
  }
  // Holds the same bytes as the accepted MSLUG.ZIP, so the refusal comes from the extension alone.
  fs::copy_file(tmp_ / "MSLUG.ZIP", tmp_ / "mslug.7z");
  EXPECT_EQ(arcade_set::detect_neogeo_zip(tmp_ / "mslug.7z"), std::nullopt);

  // BIOS members are not counted and do not spoil a set; hidden ones neither.
  ASSERT_TRUE(zip_members(tmp_ / "bios.zip", tmp_ / "src", {"sp-s2.sp1", "sfix.sfix", "sm1.sm1"}));
  EXPECT_EQ(arcade_set::detect_neogeo_zip(tmp_ / "bios.zip"), std::nullopt);
  ASSERT_TRUE(
      zip_members(tmp_ / "two.zip", tmp_ / "src", {"sp-s2.sp1", "x-p1.p1", "x-c1.c1", "sub/.c2"}));
  // Four members, but sp-s2.sp1 is a BIOS image and sub/.c2 is hidden, which leaves two chips.
  EXPECT_EQ(arcade_set::detect_neogeo_zip(tmp_ / "two.zip"), std::nullopt);
  // Only the last component's leading dot hides a member.
  ASSERT_TRUE(zip_members(tmp_ / "three.zip", tmp_ / "src", {"x-p1.p1", "x-c1.c1", "sub/z-p1.p1"}));
  // sub/z-p1.p1 has a plain last component and brings the count to three.
  EXPECT_TRUE(arcade_set::detect_neogeo_zip(tmp_ / "three.zip"));
  ASSERT_TRUE(zip_members(tmp_ / "Metal Slug (Japan).zip", tmp_ / "src",
                          {"sp-s2.sp1", "x-p1.p1", "x-c1.c1", "roms/201-s1.s1"}));
  const auto named = arcade_set::detect_neogeo_zip(tmp_ / "Metal Slug (Japan).zip");
  // The third chip is roms/201-s1.s1; chips that are neither program nor graphics still count
  // towards three.
  ASSERT_TRUE(named);
  EXPECT_EQ(named->set_name, "metal_slug_japan");
  EXPECT_EQ(named->title, "Metal Slug (Japan)");

  // Not an archive at all, or no file.
  write_file(tmp_ / "broken.zip", "PK not really");
  // Damaged, absent and non-file inputs all give an empty result, so a caller cannot tell them
  // from an archive that is no set.
  EXPECT_EQ(arcade_set::detect_neogeo_zip(tmp_ / "broken.zip"), std::nullopt);
  EXPECT_EQ(arcade_set::detect_neogeo_zip(tmp_ / "absent.zip"), std::nullopt);
  fs::create_directory(tmp_ / "folder.zip");
  EXPECT_EQ(arcade_set::detect_neogeo_zip(tmp_ / "folder.zip"), std::nullopt);
}

TEST(DisplayFileNames, SortedAndShortened) {
  std::vector<fs::path> paths;
  // Adds m down to a, 13 names in reverse, so the front entry below is right only if the list is
  // sorted before it is cut.
  for (char c = 'm'; c >= 'a'; --c) paths.push_back(fs::path("/x") / (std::string(1, c) + ".bin"));
  paths.push_back("/x/\xff.bin");  // not UTF-8: left out, not replaced
  paths.push_back("/");            // no file name
  const auto names = arcade_set::display_file_names(paths);
  // Of 15 paths 13 have a usable name. Twelve are shown and the last line counts the rest: 13 - 12
  // = 1. The two that were left out are not part of that number.
  ASSERT_EQ(names.size(), 13u);
  EXPECT_EQ(names.front(), "a.bin");
  EXPECT_EQ(names[11], "l.bin");
  EXPECT_EQ(names.back(), "… and 1 more");

  const std::vector<fs::path> few = {"/b/B.bin", "/a/a.bin", "/c/C.bin"};
  // Sorting goes by file name and ignores the folders; uppercase letters come before lowercase
  // ones.
  EXPECT_EQ(arcade_set::display_file_names(few),
            (std::vector<std::string>{"B.bin", "C.bin", "a.bin"}));  // byte order
}

}  // namespace
