/*
 * Checks which core and build the catalog offers for a game, and which reason it gives when it
 * offers none. The first test runs a table of games against the shipped catalog, with a BIOS
 * folder that is either empty or filled. The other two edit a copy of the catalog to take away
 * host builds or a whole core. offer_in and unavailable_in are called with the same arguments,
 * because one has to explain the other's empty result.
 */
#include <gtest/gtest.h>

#include "cores/catalog.h"
#include "rom_manager/profile.h"
#include "support/temp_dir.h"

namespace {

using namespace cores::catalog;
using rom_manager::System;

rom_manager::RomEntry game(System system, const char* file, bool multi_disc = false) {
  rom_manager::RomEntry entry;
  entry.id = "0";
  entry.title = "Game";
  entry.path = std::filesystem::path("/games") / file;
  entry.system = system;
  if (multi_disc) entry.multi_disc = rom_manager::disc_set::MultiDiscInfo{2, {1, 2}};
  return entry;
}

// Unknown is answered before the profile lookup, since the result of that lookup is dereferenced.
std::string label_of(System system) {
  if (system == System::Unknown) return "Unknown";
  return std::string(rom_manager::profile::profile(system)->label);
}

Build build_for(std::string target) {
  Build build;
  build.target = std::move(target);
  return build;
}

TEST(CoreOffer, ChoosesTheCoreAndHostBuildForEachGame) {
  test_support::TempDir empty_bios;
  test_support::TempDir full_bios;
  // The contents are dummies, so the rows with BIOS rely on the file names alone. One folder holds
  // the files for both Neo Geo and Saturn, which lets a single flag serve either system.
  test_support::write_file(full_bios / "neogeo.zip", "zip");
  test_support::write_file(full_bios / "sega_101.bin", "bios");

  struct Case {
    const char* what;
    rom_manager::RomEntry entry;
    bool with_bios;
    // Empty: no offer; then the reason's sentence.
    const char* core;
    const char* sentence;
  };
  // A missing BIOS moves Neo Geo cartridges and single-disc Saturn games to another core, but a
  // multi-disc Saturn game keeps mednafen_saturn_libretro. The row with a.NEO shows that the case
  // of the extension does not matter. For a Neo Geo ZIP set the BIOS changes nothing: both rows
  // expect the same sentence.
  const Case cases[] = {
      {"NES", game(System::Nes, "a.nes"), false, "fceumm_libretro", ""},
      {"Game Boy Color", game(System::GameBoy, "a.gbc"), false, "gambatte_libretro", ""},
      {"Master System", game(System::Sms, "a.sms"), false, "gearsystem_libretro", ""},
      {"Neo Geo cartridge with BIOS", game(System::NeoGeo, "a.neo"), true, "geolith_libretro", ""},
      {"Neo Geo cartridge without BIOS", game(System::NeoGeo, "a.NEO"), false,
       "geolith_hle_libretro", ""},
      {"Neo Geo ZIP set", game(System::NeoGeo, "mslug.zip"), false, "",
       "Arcade ZIP sets need your own FBNeo core. Geolith only opens .neo cartridges here."},
      {"Neo Geo ZIP set with BIOS", game(System::NeoGeo, "mslug.zip"), true, "",
       "Arcade ZIP sets need your own FBNeo core. Geolith only opens .neo cartridges here."},
      {"Saturn without BIOS", game(System::SegaSaturn, "a.cue"), false, "yabause_libretro", ""},
      {"Saturn with BIOS", game(System::SegaSaturn, "a.cue"), true, "mednafen_saturn_libretro", ""},
      {"multi-disc Saturn without BIOS", game(System::SegaSaturn, "playlist.m3u", true), false,
       "mednafen_saturn_libretro", ""},
      {"GameCube", game(System::GameCube, "a.iso"), false, "",
       "CartVale does not support GameCube games yet."},
      {"Wii", game(System::Wii, "a.iso"), false, "", "CartVale does not support Wii games yet."},
      {"Unknown", game(System::Unknown, "a.bin"), false, "",
       "CartVale does not support Unknown games yet."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto& bios = c.with_bios ? full_bios.path() : empty_bios.path();
    auto offered = offer_in(manifest(), c.entry, bios);
    auto reason = unavailable_in(manifest(), c.entry, bios);
    if (*c.core != '\0') {
      ASSERT_TRUE(offered);
      EXPECT_EQ(offered->core.core, c.core);
      EXPECT_EQ(offered->build.target, "linux-x86_64");
      EXPECT_EQ(offered->system, c.entry.system);
      // The references point into the catalog itself.
      EXPECT_GE(&offered->core, manifest().cores.data());
      // A copied entry would lie outside this range. An offer is therefore usable only as long as
      // the catalog it came from.
      EXPECT_LT(&offered->core, manifest().cores.data() + manifest().cores.size());
      EXPECT_FALSE(reason);
    } else {
      EXPECT_FALSE(offered);
      ASSERT_TRUE(reason);
      EXPECT_EQ(reason->sentence(label_of(c.entry.system)), c.sentence);
    }
  }
}

TEST(CoreOffer, WithoutAHostBuildNamesThePlatformsThatHaveOne) {
  Manifest catalog = manifest();
  // A reference into the copied catalog, so editing its builds changes what the calls below see.
  // It holds as long as catalog.cores is not resized.
  auto& mgba = *std::find_if(catalog.cores.begin(), catalog.cores.end(),
                             [](const CoreEntry& c) { return c.core == "mgba_libretro"; });
  const auto gba = game(System::GameBoyAdvance, "a.gba");
  test_support::TempDir bios;

  struct Case {
    std::vector<std::string> targets;
    std::string names;
  };
  // Names follow the order of the builds and repeat when two targets share a platform:
  // macos-aarch64 and macos-x86_64 give MacOS twice. A target without a known platform name, such
  // as freebsd, appears as it is. No builds at all still gives Platforms, with an empty text.
  const Case cases[] = {
      {{"windows-x86_64", "macos-aarch64"}, "Windows and MacOS"},
      {{"macos-aarch64", "macos-x86_64", "freebsd"}, "MacOS and MacOS and freebsd"},
      {{}, ""},
  };
  for (const auto& c : cases) {
    mgba.builds.clear();
    for (const auto& target : c.targets) mgba.builds.push_back(build_for(target));
    EXPECT_FALSE(offer_in(catalog, gba, bios.path()));
    auto reason = unavailable_in(catalog, gba, bios.path());
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->reason, Unavailable::Reason{Unavailable::Platforms{c.names}});
  }
  // The last case left the builds empty, so they are set again before the whole sentence is
  // checked.
  mgba.builds = {build_for("windows-x86_64"), build_for("macos-aarch64")};
  EXPECT_EQ(unavailable_in(catalog, gba, bios.path())->sentence("Game Boy Advance"),
            "CartVale plays Game Boy Advance games only on Windows and MacOS for now.");
}

TEST(CoreOffer, AChosenFirmwareFreeCoreHasNoFallback) {
  // Without the firmware-free core in the catalog a Saturn game without BIOS
  // gets no offer, yet its reason comes from the preferred core, which has a
  // host build: Unsupported.
  Manifest catalog = manifest();
  // With an empty BIOS folder a single-disc Saturn game goes to yabause_libretro, so removing that
  // entry takes away the very core that was chosen.
  std::erase_if(catalog.cores, [](const CoreEntry& c) { return c.core == "yabause_libretro"; });
  test_support::TempDir bios;
  const auto saturn = game(System::SegaSaturn, "a.chd");
  EXPECT_FALSE(offer_in(catalog, saturn, bios.path()));
  auto reason = unavailable_in(catalog, saturn, bios.path());
  ASSERT_TRUE(reason);
  EXPECT_EQ(reason->reason, Unavailable::Reason{Unavailable::Unsupported{}});
}

}  // namespace
