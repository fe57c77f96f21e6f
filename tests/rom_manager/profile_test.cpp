/*
 * Checks the compile-time-style system table through its public lookups: by system, by file
 * extension and by variant name. A second, hand-written table is compared row by row with
 * PROFILES, and rarer facts such as BIOS files and per-extension names are compared against a
 * short list of exceptions. Later tests cover the lookups built on those records: fallbacks for
 * the unknown system, the file picker list, the core chosen for a ROM path, and parsing of variant
 * names with its error text.
 */
#include "rom_manager/profile.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rom_manager/mod.h"

namespace rom_manager::profile {
namespace {

using Texts = std::vector<std::string>;

// Copies the elements into owning strings so that a record's list can be compared with a Texts
// value. The range constructor builds each string in place, which also works for string views,
// whose conversion to std::string is explicit.
template <typename List>
Texts texts(const List& list) {
  return Texts(list.begin(), list.end());
}

// Written out independently of the table so that a typo in either shows.
struct Expected {
  System system;
  // The exact identifier that variant_name gives, kept apart from the display label: MegaDrive
  // here, "Mega Drive / Genesis" there.
  std::string variant;
  std::string label;
  std::string short_label;
  std::string core;
  // Compared element by element, so the order of the alternatives counts as well as their names.
  Texts alt_cores;
  std::string libretro_name;
  Texts extensions;
  Rgb color;
};

// Rows must stand in the order of the System enumerators, because the comparison uses the row
// index as the enum value. A new system therefore needs its row at the matching position, not just
// anywhere.
const std::vector<Expected>& expected_table() {
  // Built on the first call and kept for the whole run, so references to its rows stay valid after
  // the call returns.
  static const std::vector<Expected> table = {
      {System::Nes,
       "Nes",
       "NES",
       "NES",
       "fceumm_libretro",
       {},
       "Nintendo - Nintendo Entertainment System",
       {"nes", "fds", "unf", "unif"},
       {0x70, 0x46, 0x3D}},
      {System::Snes,
       "Snes",
       "SNES",
       "SNES",
       "bsnes_libretro",
       {"snes9x_libretro"},
       "Nintendo - Super Nintendo Entertainment System",
       {"sfc", "smc", "fig"},
       {0x55, 0x4F, 0x68}},
      {System::GameBoy,
       "GameBoy",
       "Game Boy",
       "GB",
       "gambatte_libretro",
       {},
       "Nintendo - Game Boy",
       {"gb", "gbc"},
       {0x52, 0x60, 0x45}},
      {System::GameBoyAdvance,
       "GameBoyAdvance",
       "Game Boy Advance",
       "GBA",
       "mgba_libretro",
       {},
       "Nintendo - Game Boy Advance",
       {"gba"},
       {0x4B, 0x51, 0x68}},
      {System::MegaDrive,
       "MegaDrive",
       "Mega Drive / Genesis",
       "MD",
       "clownmdemu_libretro",
       {"genesis_plus_gx_libretro", "picodrive_libretro"},
       "Sega - Mega Drive - Genesis",
       {"md", "gen", "smd"},
       {0x3E, 0x54, 0x60}},
      {System::Sms,
       "Sms",
       "Master System",
       "SMS",
       "gearsystem_libretro",
       {"genesis_plus_gx_libretro"},
       "Sega - Master System - Mark III",
       {"sms"},
       {0x3A, 0x58, 0x62}},
      {System::GameGear,
       "GameGear",
       "Game Gear",
       "GG",
       "gearsystem_libretro",
       {"genesis_plus_gx_libretro"},
       "Sega - Game Gear",
       {"gg"},
       {0x45, 0x52, 0x68}},
      {System::PlayStation,
       "PlayStation",
       "PlayStation",
       "PS1",
       "pcsx_rearmed_libretro",
       {},
       "Sony - PlayStation",
       {"cue", "pbp", "chd", "img"},
       {0x63, 0x60, 0x5A}},
      {System::Nintendo64,
       "Nintendo64",
       "Nintendo 64",
       "N64",
       "mupen64plus_next_libretro",
       {},
       "Nintendo - Nintendo 64",
       {"n64", "z64", "v64"},
       {0x4A, 0x5C, 0x48}},
      {System::GameCube,
       "GameCube",
       "GameCube",
       "GC",
       "dolphin_libretro",
       {},
       "Nintendo - GameCube",
       {"gcm", "gcz", "ciso"},
       {0x4C, 0x5A, 0x6E}},
      {System::Wii,
       "Wii",
       "Wii",
       "Wii",
       "dolphin_libretro",
       {},
       "Nintendo - Wii",
       {"wad", "wbfs", "rvz"},
       {0x4E, 0x61, 0x63}},
      {System::NintendoDs,
       "NintendoDs",
       "Nintendo DS",
       "NDS",
       "melonds_libretro",
       {},
       "Nintendo - Nintendo DS",
       {"nds"},
       {0x4D, 0x56, 0x62}},
      {System::Psp,
       "Psp",
       "PlayStation Portable",
       "PSP",
       "ppsspp_libretro",
       {},
       "Sony - PlayStation Portable",
       {"cso", "iso"},
       {0x5A, 0x5C, 0x66}},
      {System::PcEngine,
       "PcEngine",
       "PC Engine",
       "PCE",
       "mednafen_pce_fast_libretro",
       {},
       "NEC - PC Engine - TurboGrafx 16",
       {"pce"},
       {0x6A, 0x4A, 0x52}},
      {System::NeoGeo,
       "NeoGeo",
       "Neo Geo",
       "NEO",
       "geolith_libretro",
       {"fbneo_libretro"},
       "SNK - Neo Geo",
       {"neo"},
       {0x68, 0x4E, 0x44}},
      {System::Atari2600,
       "Atari2600",
       "Atari 2600",
       "A26",
       "stella2023_libretro",
       {},
       "Atari - 2600",
       {"a26"},
       {0x6E, 0x52, 0x3C}},
      {System::Dreamcast,
       "Dreamcast",
       "Dreamcast",
       "DC",
       "flycast_libretro",
       {},
       "Sega - Dreamcast",
       {"gdi", "cdi"},
       {0x4A, 0x58, 0x6A}},
      {System::SegaSaturn,
       "SegaSaturn",
       "Sega Saturn",
       "SAT",
       "mednafen_saturn_libretro",
       {},
       "Sega - Saturn",
       {"mds", "mdf"},
       {0x5C, 0x50, 0x62}},
  };
  return table;
}

TEST(SystemTable, EveryRecordMatchesTheListedFacts) {
  // Fatal on purpose: the loop indexes both tables with the same i, and a shorter expected table
  // would be read past its end.
  ASSERT_EQ(PROFILES.size(), expected_table().size());
  for (std::size_t i = 0; i < PROFILES.size(); ++i) {
    const Expected& want = expected_table()[i];
    SCOPED_TRACE(want.variant);
    // Ties enum value, row and record together. Snes, for instance, must have value 1 and sit at
    // index 1 in both tables.
    ASSERT_EQ(static_cast<std::size_t>(want.system), i);
    const SystemProfile* record = profile(want.system);
    // Compares addresses, so the lookup has to return the table's own element and not an equal
    // copy. It also stops the test before a null record is dereferenced below.
    ASSERT_EQ(record, &PROFILES[i]);
    EXPECT_EQ(record->system, want.system);
    EXPECT_EQ(record->label, want.label);
    EXPECT_EQ(record->short_label, want.short_label);
    EXPECT_EQ(record->core, want.core);
    EXPECT_EQ(texts(record->alt_cores), want.alt_cores);
    EXPECT_EQ(record->libretro_name, want.libretro_name);
    EXPECT_EQ(texts(record->extensions), want.extensions);
    EXPECT_EQ(record->color, want.color);
    EXPECT_EQ(variant_name(want.system), want.variant);
    EXPECT_EQ(label(want.system), want.label);
    EXPECT_EQ(preferred_core(want.system), want.core);
    // Formatting a System prints its label, not its variant name: Sms comes out as "Master
    // System".
    EXPECT_EQ(fmt::format("{}", want.system), want.label);
  }
}

TEST(SystemTable, BiosEntriesPatternsAndExtensionNames) {
  struct Bios {
    std::string file_name, description;
    bool flag;
    // Lets whole vectors of entries be compared at once, flag included.
    bool operator==(const Bios&) const = default;
  };
  struct Case {
    System system;
    std::optional<std::pair<std::string, std::string>> pattern;
    std::vector<Bios> bios;
    std::vector<std::pair<std::string, std::string>> ext_names;
  };
  // Lists only the systems with something beyond the basic facts; those left out are expected to
  // have no pattern, BIOS entries or extension names.
  const std::vector<Case> special = {
      {System::Nes, std::nullopt, {}, {{"fds", "Nintendo - Family Computer Disk System"}}},
      {System::GameBoy, std::nullopt, {}, {{"gbc", "Nintendo - Game Boy Color"}}},
      {System::PlayStation,
       std::pair<std::string, std::string>{"scph", ".bin"},
       {{"scph1001.bin", "PlayStation (NTSC-U)", true},
        {"scph5500.bin", "PlayStation (NTSC-J)", false},
        {"scph5502.bin", "PlayStation (PAL)", false}},
       {}},
      {System::GameCube,
       std::pair<std::string, std::string>{"gc-", ".bin"},
       {{"gc-ntsc-12.bin", "GameCube IPL (NTSC)", true},
        {"gc-pal-12.bin", "GameCube IPL (PAL)", false}},
       {}},
      {System::SegaSaturn,
       std::nullopt,
       {{"sega_101.bin", "Saturn BIOS (Japan)", true},
        {"mpr-17933.bin", "Saturn BIOS (USA and Europe)", false}},
       {}},
  };
  for (const SystemProfile& record : PROFILES) {
    SCOPED_TRACE(variant_name(record.system));
    // Starts from the empty expectation, so a BIOS entry added to a system not listed above fails
    // here until it is listed too.
    Case want{record.system, std::nullopt, {}, {}};
    for (const Case& c : special) {
      if (c.system == record.system) want = c;
    }
    // Rebuilt as an optional pair of strings so that a missing pattern and a present one go
    // through the same comparison.
    std::optional<std::pair<std::string, std::string>> pattern;
    if (record.bios_pattern) {
      pattern.emplace(record.bios_pattern->prefix, record.bios_pattern->suffix);
    }
    EXPECT_EQ(pattern, want.pattern);
    std::vector<Bios> bios;
    for (const BiosEntry& entry : record.bios) {
      bios.push_back({std::string(entry.file_name), std::string(entry.description), entry.flag});
    }
    EXPECT_EQ(bios, want.bios);
    std::vector<std::pair<std::string, std::string>> ext_names;
    for (const ExtName& entry : record.ext_names) {
      ext_names.emplace_back(entry.extension, entry.libretro_name);
    }
    EXPECT_EQ(ext_names, want.ext_names);
  }
}

// An extension shared by two records would leave no single answer to which system a file belongs
// to.
TEST(SystemTable, NoExtensionBelongsToTwoSystemsAndBinIsNobodys) {
  std::vector<std::string_view> seen;
  for (const SystemProfile& record : PROFILES) {
    for (std::string_view ext : record.extensions) {
      // Counted before the push, so a repeat within one record is caught as well as one across
      // records.
      EXPECT_EQ(std::count(seen.begin(), seen.end(), ext), 0) << ext;
      seen.push_back(ext);
    }
  }
  // No record claims bin, so the lookup gives null even though the picker still offers that
  // extension.
  EXPECT_EQ(profile_for_extension("bin"), nullptr);
  // Lookup ignores case, and the fatal check guards the dereference that follows.
  ASSERT_NE(profile_for_extension("ISO"), nullptr);
  EXPECT_EQ(profile_for_extension("ISO")->system, System::Psp);
  ASSERT_NE(profile_for_extension("Gbc"), nullptr);
  EXPECT_EQ(profile_for_extension("Gbc")->system, System::GameBoy);
  EXPECT_EQ(profile_for_extension(""), nullptr);
}

TEST(SystemTable, LibretroNameFollowsTheExtension) {
  // GBC has its own entry in the Game Boy record, matched without regard to case; gb has none and
  // falls back to the record's general name.
  EXPECT_EQ(libretro_name_for_extension(*profile(System::GameBoy), "GBC"),
            "Nintendo - Game Boy Color");
  EXPECT_EQ(libretro_name_for_extension(*profile(System::GameBoy), "gb"), "Nintendo - Game Boy");
  EXPECT_EQ(libretro_name_for_extension(*profile(System::Nes), "fds"),
            "Nintendo - Family Computer Disk System");
  // An extension the system does not list is no error: it too gets the general name.
  EXPECT_EQ(libretro_name_for_extension(*profile(System::Nes), "zip"),
            "Nintendo - Nintendo Entertainment System");
}

TEST(SystemTable, UnknownHasNoRecord) {
  // Callers of profile must handle null for Unknown, while the helpers below supply fallback text
  // themselves. Note the lower-case "unknown" for the core against "Unknown" for the names.
  EXPECT_EQ(profile(System::Unknown), nullptr);
  EXPECT_EQ(label(System::Unknown), "Unknown");
  EXPECT_EQ(preferred_core(System::Unknown), "unknown");
  EXPECT_EQ(fmt::format("{}", System::Unknown), "Unknown");
  EXPECT_EQ(variant_name(System::Unknown), "Unknown");
}

TEST(SystemTable, PickerExtensions) {
  // Sorted and without duplicates: the 38 extensions of the records plus 7z, bin, rar and zip,
  // which no record owns, make 42. A new extension in the table must be added here in sorted
  // position.
  const Texts want = {"7z",   "a26", "bin", "cdi",  "chd", "ciso", "cso", "cue", "fds",
                      "fig",  "gb",  "gba", "gbc",  "gcm", "gcz",  "gdi", "gen", "gg",
                      "img",  "iso", "md",  "mdf",  "mds", "n64",  "nds", "neo", "nes",
                      "pbp",  "pce", "rar", "rvz",  "sfc", "smc",  "smd", "sms", "unf",
                      "unif", "v64", "wad", "wbfs", "z64", "zip"};
  EXPECT_EQ(import_dialog_extensions(), want);
  // Both calls must yield the same object, so the list is not rebuilt for each caller.
  EXPECT_EQ(&import_dialog_extensions(), &import_dialog_extensions());
}

TEST(SystemTable, NeoGeoCoreDependsOnTheFile) {
  struct Case {
    std::string path;
    std::string core;
  };
  // Only the last extension counts, in any case: "odd..NEO" still ends in NEO, while "x.neo.zip"
  // is a zip. A bare ".neo" is a file name without an extension, so it takes the fbneo core like
  // the rest.
  const std::vector<Case> cases = {
      {"/games/mslug.neo", "geolith_libretro"}, {"/games/MSLUG.NEO", "geolith_libretro"},
      {"/games/odd..NEO", "geolith_libretro"},  {"/games/mslug.zip", "fbneo_libretro"},
      {"/games/mslug", "fbneo_libretro"},       {"/games/.neo", "fbneo_libretro"},
      {"/games/x.neo.zip", "fbneo_libretro"},   {"/games/x.neox", "fbneo_libretro"},
  };
  for (const Case& c : cases) {
    RomEntry entry;
    entry.system = System::NeoGeo;
    entry.path = c.path;
    EXPECT_EQ(entry.preferred_core(), c.core) << c.path;
  }
  // The path matters for Neo Geo only after the system is known; a .neo file filed under Nes keeps
  // the Nes core.
  RomEntry nes;
  nes.system = System::Nes;
  nes.path = "/games/x.neo";
  EXPECT_EQ(nes.preferred_core(), "fceumm_libretro");
  // Left as constructed, with neither system nor path set.
  RomEntry unknown;
  EXPECT_EQ(unknown.preferred_core(), "unknown");
}

TEST(SystemNames, EveryVariantRoundTripsByExactName) {
  // The round trip also proves the names distinct, since two systems sharing one could not both be
  // recovered from it.
  for (System system : ALL_SYSTEMS)
    EXPECT_EQ(system_from_variant_name(variant_name(system)), system);
  EXPECT_EQ(variant_name(System::GameBoyAdvance), "GameBoyAdvance");
}

TEST(SystemNames, WrongNamesAreRejectedWithTheExpectedNames) {
  // Covers wrong case, a trailing space, the empty string and a word taken from a label; matching
  // is exact, with no trimming or case folding.
  for (const char* bad : {"nes", "NES", "Nes ", "", "Genesis", "unknown"}) {
    SCOPED_TRACE(bad);
    EXPECT_EQ(system_from_variant_name(bad), std::nullopt);
    const std::string what = unknown_system_variant_message(bad);
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    // For the empty name the message begins with "unknown variant ``".
    EXPECT_EQ(
        what.rfind(
            fmt::format("unknown variant `{}`, expected one of `Nes`, `Snes`, `GameBoy`", bad), 0),
        0u)
        << what;
    // Checks the tail of the list of names, where Unknown follows the last real system.
    EXPECT_NE(what.find("`SegaSaturn`, `Unknown`"), std::string::npos) << what;
  }
}

}  // namespace
}  // namespace rom_manager::profile
