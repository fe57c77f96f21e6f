/*
 * Walks real folder trees with nested folders and symbolic links, and runs the file-name rules
 * over bare path strings. The walk appends to the vector it is given, starting from a depth the
 * caller passes as 0. The tests look at how far down it goes, what it does with links and what a
 * missing folder yields.
 */
#include "rom_manager/import_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using test_support::TempDir;
using test_support::write_file;

namespace {

// Works on the text of the paths, so a file reached through a link keeps the link's name, as in
// link/linked.bin.
std::vector<std::string> relative(const std::vector<fs::path>& files, const fs::path& base) {
  std::vector<std::string> out;
  for (const fs::path& f : files) out.push_back(f.lexically_relative(base).string());
  return out;
}

TEST(CollectFiles, SixLevelsBelowTheFolderAndLinksFollowed) {
  TempDir dir;
  fs::path deep = dir / "in";
  // f0 lies in the folder itself and f6 six levels down; f7 and f8 are past the cap.
  for (int level = 0; level <= 8; ++level) {
    write_file(deep / ("f" + std::to_string(level)), "x");
    deep /= "d";
  }
  fs::create_directories(dir / "elsewhere");
  write_file(dir / "elsewhere/linked.bin", "x");
  fs::create_directory_symlink(dir / "elsewhere", dir / "in/link");
  fs::create_symlink(dir / "elsewhere/linked.bin", dir / "in/file-link");
  // Leads to neither a file nor a folder, so it must drop out without ending the walk.
  fs::create_symlink(dir / "nowhere", dir / "in/broken");

  std::vector<fs::path> files;
  import::collect_files(dir / "in", 0, files);
  std::vector<std::string> names = relative(files, dir / "in");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"d/d/d/d/d/d/f6", "d/d/d/d/d/f5", "d/d/d/d/f4",
                                             "d/d/d/f3", "d/d/f2", "d/f1", "f0", "file-link",
                                             "link/linked.bin"}));

  std::vector<fs::path> none;
  import::collect_files(dir / "missing", 0, none);
  EXPECT_TRUE(none.empty());
}

TEST(CollectFiles, ALinkLoopEndsAtTheDepthCap) {
  TempDir dir;
  write_file(dir / "loop/game.bin", "x");
  fs::create_directory_symlink(dir / "loop", dir / "loop/again");
  std::vector<fs::path> files;
  import::collect_files(dir / "loop", 0, files);
  // The folder itself and six levels of the link below it.
  EXPECT_EQ(files.size(), 7u);
  // The deepest path comes last because a folder's own files are added before its subfolder is
  // entered.
  EXPECT_EQ(files.back(), dir / "loop/again/again/again/again/again/again/game.bin");
}

TEST(ImportNames, SkippedAndBiosArchives) {
  struct Case {
    const char* path;
    bool skip;
    bool bios_archive;
  };
  // A trailing slash leaves an empty file name, so `/in/._x/` and `/in/neogeo.zip/` match nothing.
  // The last row shows that the two checks are independent: a BIOS archive inside __MACOSX meets
  // both.
  const std::vector<Case> cases = {
      {"/in/._game.nes", true, false},     {"/in/._", true, false},
      {"/in/.DS_Store", true, false},      {"/in/.ds_store", false, false},
      {"/in/__MACOSX/game.nes", true, false}, {"/in/__macosx/game.nes", false, false},
      {"/in/game.nes", false, false},      {"/in/._x/", false, false},
      {"/in/\xFF._", false, false},        {"/in/neogeo.zip", false, true},
      {"/in/NeoGeo.ZIP", false, true},     {"/in/aes.zip", false, true},
      {"/in/neogeo.7z", false, false},     {"/in/neogeo.zip/", false, false},
      {"/in/__MACOSX/aes.zip", true, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(import::should_skip_import_path(c.path), c.skip) << c.path;
    EXPECT_EQ(import::is_bios_archive(c.path), c.bios_archive) << c.path;
  }
}

}  // namespace
