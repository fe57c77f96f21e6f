#include "rom_manager/playability.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace fs = std::filesystem;
namespace import = rom_manager::import;
using import::Playability;
using rom_manager::RomEntry;
using rom_manager::System;
using rom_manager::disc_set::MultiDiscInfo;
using test_support::ScopedEnv;
using test_support::TempDir;
using test_support::write_file;

namespace {

struct Case {
  const char* what;
  System system;
  const char* file;
  std::vector<const char*> cores;  // installed in the cores folder
  std::vector<const char*> bios;   // files in the BIOS folder
  bool offered;
  Playability expected;
  std::optional<MultiDiscInfo> discs = std::nullopt;
  bool deleted = false;
};

TEST(Playability, Table) {
  MultiDiscInfo two_of_three;
  two_of_three.total = 3;
  two_of_three.present = {1, 2};
  MultiDiscInfo three_of_three = two_of_three;
  three_of_three.present = {1, 2, 3};
  const std::vector<Case> cases = {
      {"deleted file", System::GameBoy, "g.gb", {"gambatte_libretro"}, {}, true,
       Playability::FileMissing, std::nullopt, true},
      {"core installed", System::GameBoy, "g.gb", {"gambatte_libretro"}, {}, true,
       Playability::Ready},
      {"no core, offered", System::GameBoy, "g.gb", {}, {}, true, Playability::NeedsCore},
      {"PlayStation needs no BIOS", System::PlayStation, "g.cue", {"pcsx_rearmed_libretro"}, {},
       true, Playability::Ready},
      {"Saturn cue, firmware-free core installed", System::SegaSaturn, "g.cue",
       {"yabause_libretro"}, {}, true, Playability::Ready},
      {"Saturn cue, firmware-free core offered", System::SegaSaturn, "g.cue", {}, {}, true,
       Playability::NeedsCore},
      {"Saturn disc set gets no firmware-free core", System::SegaSaturn, "playlist.m3u",
       {"mednafen_saturn_libretro", "yabause_libretro"}, {}, true, Playability::NeedsBios,
       two_of_three},
      {"Saturn with BIOS", System::SegaSaturn, "g.cue", {"mednafen_saturn_libretro"},
       {"sega_101.bin"}, true, Playability::Ready},
      {"firmware-free core neither installed nor offered", System::SegaSaturn, "g.mds", {}, {},
       false, Playability::NeedsCore},
      {"neo with BIOS and core", System::NeoGeo, "mslug.neo", {"geolith_libretro"},
       {"neogeo.zip"}, true, Playability::Ready},
      {"neo without BIOS, firmware-free core", System::NeoGeo, "mslug.neo",
       {"geolith_hle_libretro"}, {}, true, Playability::Ready},
      {"neo, core but no BIOS, nothing firmware-free", System::NeoGeo, "mslug.neo",
       {"geolith_libretro"}, {}, false, Playability::NeedsBios},
      {"discs missing", System::PlayStation, "playlist.m3u", {"pcsx_rearmed_libretro"}, {}, true,
       Playability::DiscsMissing, two_of_three},
      {"all discs", System::PlayStation, "playlist.m3u", {"pcsx_rearmed_libretro"}, {}, true,
       Playability::Ready, three_of_three},
      {"nothing installed or offered, BIOS missing too", System::SegaSaturn, "g.chd", {}, {},
       false, Playability::NeedsCore},
      {"neither core nor BIOS, a core on offer: the BIOS is asked for first", System::SegaSaturn,
       "playlist.m3u", {}, {}, true, Playability::NeedsBios, two_of_three},
      {"a Neo Geo set archive is judged by the system table", System::NeoGeo, "mslug.zip",
       {"fbneo_libretro"}, {}, true, Playability::Ready},
  };
  for (const Case& c : cases) {
    TempDir root;
    ScopedEnv env("CARTVALE_ROOT", root.path().string());
    fs::create_directories(root / "cores");
    fs::create_directories(root / "bios");
    for (const char* core : c.cores) write_file(root / "cores" / (std::string(core) + ".so"), "");
    for (const char* bios : c.bios) write_file(root / "bios" / bios, "");
    RomEntry entry;
    entry.id = "1";
    entry.system = c.system;
    entry.path = root / "games" / c.file;
    entry.multi_disc = c.discs;
    if (!c.deleted) write_file(entry.path, "game");
    std::vector<fs::path> listed;
    for (const char* bios : c.bios) listed.push_back(root / "bios" / bios);
    const Playability got = import::playability_in(
        listed, entry, root / "cores", root / "bios",
        [&](const RomEntry&) { return c.offered; });
    EXPECT_EQ(got, c.expected) << c.what;
    EXPECT_EQ(import::can_start(got), got == Playability::Ready || got == Playability::DiscsMissing);
  }
}

}  // namespace
