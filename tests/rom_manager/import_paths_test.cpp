/*
 * Pins the rules that choose which dropped paths are looked at: names to skip, names of BIOS
 * archives and how deep a folder is walked. The name rules work on path text, the walk on a
 * temporary tree.
 */
#include "rom_manager/import_paths.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using test_support::TempDir;
using test_support::write_file;

namespace {

TEST(ImportPaths, SkipRule) {
  struct Case {
    const char* path;
    bool skipped;
  };
  // A path whose last part is `..` or not valid UTF-8 is kept even under __MACOSX, while a bad
  // byte in a folder further up changes nothing. A leading dot alone is no reason to skip, as
  // .hidden shows.
  const Case cases[] = {
      {"/in/._game.nes", true},         {"/in/._", true},
      {"/in/.DS_Store", true},          {"/in/__MACOSX/game.nes", true},
      {"/in/__MACOSX/sub/x.bin", true}, {"/in/.ds_store", false},
      {"/in/__macosx/game.nes", false}, {"/in/_game.nes", false},
      {"/in/game.nes", false},          {"/in/.hidden", false},
      {"/in/__MACOSX", true},           {"/in/__MACOSX/..", false},
      {"/in/\xff/__MACOSX/x", true},    {"/in/__MACOSX/\xff", false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(import::should_skip_import_path(c.path), c.skipped) << c.path;
}

TEST(ImportPaths, BiosArchives) {
  for (const char* path : {"/x/neogeo.zip", "NEOGEO.ZIP", "/x/Aes.Zip"})
    EXPECT_TRUE(import::is_bios_archive(path)) << path;
  for (const char* path : {"/x/neogeo.7z", "/x/mslug.zip", "/x/neogeo.zip/..", "/", ""})
    EXPECT_FALSE(import::is_bios_archive(path)) << path;
}

TEST(ImportPaths, FolderWalkStopsSixLevelsDown) {
  TempDir tmp;
  fs::path dir = tmp / "in";
  std::vector<fs::path> expected;
  for (int level = 0; level <= 8; ++level) {
    write_file(dir / "f.bin", "x");
    if (level <= 6) expected.push_back(dir / "f.bin");
    dir /= "d";
  }
  // A link to a file is a file; a link to a folder is walked.
  write_file(tmp / "elsewhere/g.bin", "g");
  fs::create_symlink(tmp / "elsewhere/g.bin", tmp / "in/link.bin");
  fs::create_symlink(tmp / "elsewhere", tmp / "in/linked");

  std::vector<fs::path> found;
  import::collect_files(tmp / "in", 0, found);
  std::sort(found.begin(), found.end());
  expected.push_back(tmp / "in/link.bin");
  expected.push_back(tmp / "in/linked/g.bin");
  // Listing order is not fixed, so both sides are sorted before the comparison.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);

  // The depth limit is exclusive: a walk that starts at MAX_FOLDER_DEPTH reads nothing, though
  // tmp/in has files.
  std::vector<fs::path> none;
  import::collect_files(tmp / "missing", 0, none);
  import::collect_files(tmp / "in", import::MAX_FOLDER_DEPTH, none);
  EXPECT_TRUE(none.empty());
}

}  // namespace
