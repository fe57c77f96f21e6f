/*
 * Checks how the loader turns a system and a ROM file name into a core name, using throwaway
 * folders in place of real core and BIOS directories. The tests build up from the candidate file
 * names, through the check that one of them exists as a regular file, to the choice of a core for
 * a ROM entry and the fallback used when no BIOS is found. Installed cores are stub files, so
 * nothing here loads or runs a core.
 */
#include "libretro/loader.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "rom_manager/mod.h"
#include "support/temp_dir.h"

namespace libretro::loader {
namespace {

namespace fs = std::filesystem;
using rom_manager::RomEntry;
using rom_manager::System;
using test_support::TempDir;
using test_support::write_file;

// Nothing in these tests creates /games, so results have to follow from the system, the file name
// and the folder passed in, not from ROM contents.
RomEntry entry(System system, const std::string& file_name) {
  RomEntry e;
  e.id = "0123456789abcdef";
  e.title = "Game";
  e.path = fs::path("/games") / file_name;
  e.system = system;
  return e;
}

void install(const TempDir& cores, const std::string& file_name) {
  // The literal is split because a hex escape takes in all hex digits that follow: joined up, the
  // E of ELF would become part of the escape.
  write_file(cores / file_name,
             "\x7f"
             "ELF");
}

TEST(CoreCandidates, AreTheThreeNamesInOrder) {
  const auto candidates = core_candidates("/c", "fceumm_libretro");
  EXPECT_EQ(candidates[0], fs::path("/c/fceumm_libretro.so"));
  // The suffix is added to the full core name, even when that already ends in _libretro, hence the
  // doubled form.
  EXPECT_EQ(candidates[1], fs::path("/c/fceumm_libretro_libretro.so"));
  EXPECT_EQ(candidates[2], fs::path("/c/libfceumm_libretro.so"));
}

TEST(CoreIsInstalled, CountsOnlyRegularFilesFollowingLinks) {
  TempDir cores;
  EXPECT_FALSE(core_is_installed("a_libretro", cores.path()));
  // A folder that does not exist must give false; an exception would fail the test.
  EXPECT_FALSE(core_is_installed("a_libretro", cores / "missing-folder"));

  // The first two candidate names are taken by a folder and a FIFO and the third is absent, so a
  // plain existence check would wrongly report the core as installed.
  fs::create_directory(cores / "a_libretro.so");
  ASSERT_EQ(::mkfifo((cores / "a_libretro_libretro.so").c_str(), 0600), 0);
  EXPECT_FALSE(core_is_installed("a_libretro", cores.path()));
  EXPECT_EQ(installed_core_path(cores.path(), "a_libretro"), std::nullopt);

  // A regular file further down the list is found past the folder and FIFO.
  install(cores, "liba_libretro.so");
  EXPECT_TRUE(core_is_installed("a_libretro", cores.path()));
  EXPECT_EQ(installed_core_path(cores.path(), "a_libretro"), cores / "liba_libretro.so");

  install(cores, "real.bin");
  fs::create_symlink(cores / "real.bin", cores / "b_libretro.so");
  EXPECT_TRUE(core_is_installed("b_libretro", cores.path()));
  // A dangling link does not count, because the link's target decides.
  fs::create_symlink(cores / "nowhere", cores / "c_libretro.so");
  EXPECT_FALSE(core_is_installed("c_libretro", cores.path()));
}

TEST(InstalledCorePath, PrefersTheFirstCandidate) {
  TempDir cores;
  install(cores, "x_libretro_libretro.so");
  EXPECT_EQ(installed_core_path(cores.path(), "x_libretro"), cores / "x_libretro_libretro.so");
  // Adding the earlier name changes the answer while the later file is still there, so order in
  // the candidate list decides.
  install(cores, "x_libretro.so");
  EXPECT_EQ(installed_core_path(cores.path(), "x_libretro"), cores / "x_libretro.so");
}

TEST(CoreForEntry, ChoosesAnInstalledCoreOfTheSystem) {
  struct Case {
    System system;
    std::string file;
    std::vector<std::string> installed;
    std::optional<std::string> expected;
  };
  // With both SNES cores present bsnes wins, though it is installed second and under the
  // lib-prefixed name. For Neo Geo the extension narrows the choice: a.zip accepts fbneo but not
  // geolith, while a.NEO refuses fbneo, which also shows that case is ignored.
  const std::vector<Case> cases = {
      {System::Unknown, "a.bin", {"fceumm_libretro.so"}, std::nullopt},
      {System::Snes, "a.sfc", {}, std::nullopt},
      {System::Snes, "a.sfc", {"snes9x_libretro.so"}, "snes9x_libretro"},
      {System::Snes, "a.sfc", {"snes9x_libretro.so", "libbsnes_libretro.so"}, "bsnes_libretro"},
      {System::Snes, "a.sfc", {"bsnes_libretro_libretro.so"}, "bsnes_libretro"},
      {System::NeoGeo, "a.NEO", {"fbneo_libretro.so"}, std::nullopt},
      {System::NeoGeo, "a.neo", {"geolith_libretro.so"}, "geolith_libretro"},
      {System::NeoGeo, "a.zip", {"fbneo_libretro.so"}, "fbneo_libretro"},
      {System::NeoGeo, "a.zip", {"geolith_libretro.so"}, std::nullopt},
      {System::GameBoy, "a.gb", {"gambatte_libretro.so"}, "gambatte_libretro"},
  };
  for (const Case& c : cases) {
    // A new folder per case keeps cores installed for one row from affecting the next.
    TempDir cores;
    for (const std::string& file : c.installed) install(cores, file);
    const auto got = core_for_entry(entry(c.system, c.file), cores.path());
    SCOPED_TRACE(c.file + " with " + std::to_string(c.installed.size()) + " installed");
    if (c.expected) {
      // ASSERT leaves the test here, so an empty optional is never dereferenced below.
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

TEST(HleCandidate, NamesTheFirmwareFreeCoreOnlyWithoutBios) {
  struct Case {
    System system;
    std::string file;
    std::vector<std::string> bios;
    bool multi_disc;
    std::optional<std::string> expected;
  };
  // Saturn rows give a core for cue, chd and mds in either case, but not for iso or bin. The name
  // ".cue" counts as having no extension, since std::filesystem treats a leading dot as part of
  // the stem. An unrelated file in the BIOS folder changes nothing, whereas a recognised BIOS name
  // such as aes.zip suppresses the candidate.
  const std::vector<Case> cases = {
      {System::SegaSaturn, "game.CUE", {}, false, "yabause_libretro"},
      {System::SegaSaturn, "game.chd", {}, false, "yabause_libretro"},
      {System::SegaSaturn, "game.mds", {}, false, "yabause_libretro"},
      {System::SegaSaturn, "game.cue", {"sega_101.bin"}, false, std::nullopt},
      {System::SegaSaturn, "game.cue", {"unrelated.bin"}, false, "yabause_libretro"},
      {System::SegaSaturn, "game.cue", {}, true, std::nullopt},
      {System::SegaSaturn, "game.iso", {}, false, std::nullopt},
      {System::SegaSaturn, "game.bin", {}, false, std::nullopt},
      {System::SegaSaturn, ".cue", {}, false, std::nullopt},
      {System::SegaSaturn, "game", {}, false, std::nullopt},
      {System::NeoGeo, "kof.neo", {}, false, "geolith_hle_libretro"},
      {System::NeoGeo, "kof.NEO", {}, false, "geolith_hle_libretro"},
      {System::NeoGeo, "kof.neo", {"neogeo.zip"}, false, std::nullopt},
      {System::NeoGeo, "kof.neo", {"aes.zip"}, false, std::nullopt},
      {System::NeoGeo, "kof.zip", {}, false, std::nullopt},
      {System::PlayStation, "game.cue", {}, false, std::nullopt},
  };
  for (const Case& c : cases) {
    TempDir bios;
    for (const std::string& file : c.bios) write_file(bios / file, "bios");
    RomEntry e = entry(c.system, c.file);
    // This alone separates the two game.cue rows with an empty BIOS folder from the accepted
    // game.CUE row, apart from letter case.
    if (c.multi_disc) e.multi_disc = rom_manager::disc_set::MultiDiscInfo{2, {1, 2}};
    SCOPED_TRACE(c.file);
    const auto got = hle_candidate(e, bios.path());
    if (c.expected) {
      ASSERT_TRUE(got.has_value());
      EXPECT_EQ(*got, *c.expected);
    } else {
      EXPECT_EQ(got, std::nullopt);
    }
  }
}

// Folders bearing BIOS names must leave the fallback in place, matching the regular-file rule for
// cores.
TEST(HleCandidate, ABiosFolderEntryThatIsNotAFileDoesNotCount) {
  TempDir bios;
  fs::create_directory(bios / "sega_101.bin");
  fs::create_directory(bios / "neogeo.zip");
  EXPECT_EQ(hle_candidate(entry(System::SegaSaturn, "g.cue"), bios.path()), "yabause_libretro");
  EXPECT_EQ(hle_candidate(entry(System::NeoGeo, "g.neo"), bios.path()), "geolith_hle_libretro");
}

}  // namespace
}  // namespace libretro::loader
