// Cover addresses: the title guesses, the system names and the two address
// forms, checked against worked titles.

#include "artwork/artwork.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rom_manager::RomEntry;
using rom_manager::System;
using Titles = std::vector<std::string>;

// Checks the text that cover lookups are built from, without fetching anything. The title tests
// compare whole candidate lists, so a missing, extra or reordered guess fails. The address tests
// go through the providers, which combine the system's name, the title candidates and percent
// encoding, so a change to the title rules shows there too. game() fills a RomEntry with a fixed
// id and a neutral path, leaving each case to state only the system, title or extension it is
// about.
RomEntry game(System system, std::string title, std::string path = "/lib/game.bin") {
  RomEntry e;
  e.id = "0123abcd";
  e.system = system;
  e.title = std::move(title);
  e.path = std::move(path);
  return e;
}

// `expected` is the complete list in order, not a selection from it.
struct TitleCase {
  const char* title;
  Titles expected;
};

// The list starts with the trimmed title, its forbidden characters replaced, followed by the
// cleaned forms. The barest form then gets five endings: USA, World, Europe, Japan and "USA,
// Europe". A guess already listed is not repeated: "Tetris (World) (Rev A)" gives "Tetris (World)"
// on the way to "Tetris", so only four endings are added and the list has 3 + 4 = 7 entries.
TEST(ArtworkTitles, EachCleaningStepIsOfferedMostSpecificFirst) {
  // "Pong (U) (u) (UE)" shows how a list adds up: the title, three variants with one tag spelt out
  // in each, the bare "Pong" and its five endings make 10. In the last row U+3000 is an
  // ideographic space, so trimming has to go beyond ASCII blanks; a title with nothing left gives
  // no guesses at all, not even bare endings.
  const std::vector<TitleCase> cases = {
      {"Super Mario World (USA) [!]",
       {"Super Mario World (USA) [!]", "Super Mario World (USA)", "Super Mario World",
        "Super Mario World (World)", "Super Mario World (Europe)", "Super Mario World (Japan)",
        "Super Mario World (USA, Europe)"}},
      // A platform word is cut with its dash; the compact region is spelt out.
      {"Sonic the Hedgehog (U) - Mega Drive",
       {"Sonic the Hedgehog (U) - Mega Drive", "Sonic the Hedgehog (U)", "Sonic the Hedgehog (USA)",
        "Sonic the Hedgehog", "Sonic the Hedgehog (World)", "Sonic the Hedgehog (Europe)",
        "Sonic the Hedgehog (Japan)", "Sonic the Hedgehog (USA, Europe)"}},
      // The last group is no revision, so only the region pass removes both.
      {"Zelda (Rev 1) (E)",
       {"Zelda (Rev 1) (E)", "Zelda (Rev 1) (Europe)", "Zelda", "Zelda (USA)", "Zelda (World)",
        "Zelda (Europe)", "Zelda (Japan)", "Zelda (USA, Europe)"}},
      {"Tetris (World) (Rev A)",
       {"Tetris (World) (Rev A)", "Tetris (World)", "Tetris", "Tetris (USA)", "Tetris (Europe)",
        "Tetris (Japan)", "Tetris (USA, Europe)"}},
      // A group that starts the title is never removed.
      {"[!]",
       {"[!]", "[!] (USA)", "[!] (World)", "[!] (Europe)", "[!] (Japan)", "[!] (USA, Europe)"}},
      {"(USA)",
       {"(USA)", "(USA) (USA)", "(USA) (World)", "(USA) (Europe)", "(USA) (Japan)",
        "(USA) (USA, Europe)"}},
      // Dump flags go until one that is not a flag; "[A]" stops the loop.
      {"  Quest [A] [T+Eng] [h1C] [b1]  ",
       {"Quest [A] [T+Eng] [h1C] [b1]", "Quest [A]", "Quest [A] (USA)", "Quest [A] (World)",
        "Quest [A] (Europe)", "Quest [A] (Japan)", "Quest [A] (USA, Europe)"}},
      // Forbidden characters become '_'; '"' stays.
      {"Pokémon: Red & Blue \"X\"",
       {"Pokémon_ Red _ Blue \"X\"", "Pokémon_ Red _ Blue \"X\" (USA)",
        "Pokémon_ Red _ Blue \"X\" (World)", "Pokémon_ Red _ Blue \"X\" (Europe)",
        "Pokémon_ Red _ Blue \"X\" (Japan)", "Pokémon_ Red _ Blue \"X\" (USA, Europe)"}},
      // Longer platform words go first, and cutting repeats: "_gba" then " (GB)".
      {"Kirby (GB)_gba",
       {"Kirby (GB)_gba", "Kirby", "Kirby (USA)", "Kirby (World)", "Kirby (Europe)",
        "Kirby (Japan)", "Kirby (USA, Europe)"}},
      // Both case forms of a compact tag give their own variant; "(UE)" too.
      {"Pong (U) (u) (UE)",
       {"Pong (U) (u) (UE)", "Pong (USA) (u) (UE)", "Pong (U) (USA) (UE)",
        "Pong (U) (u) (USA, Europe)", "Pong", "Pong (USA)", "Pong (World)", "Pong (Europe)",
        "Pong (Japan)", "Pong (USA, Europe)"}},
      // The revision pass stops at the first group that is no revision; its
      // result gets its own compact-region variants.
      {"Mario (U) (Rev 1)",
       {"Mario (U) (Rev 1)", "Mario (USA) (Rev 1)", "Mario (U)", "Mario (USA)", "Mario",
        "Mario (World)", "Mario (Europe)", "Mario (Japan)", "Mario (USA, Europe)"}},
      // The region pass removes revision tags as well.
      {"Star Fox (Proto) (Japan)",
       {"Star Fox (Proto) (Japan)", "Star Fox", "Star Fox (USA)", "Star Fox (World)",
        "Star Fox (Europe)", "Star Fox (Japan)", "Star Fox (USA, Europe)"}},
      {"Chrono (Beta) (Disc 2)",
       {"Chrono (Beta) (Disc 2)", "Chrono", "Chrono (USA)", "Chrono (World)", "Chrono (Europe)",
        "Chrono (Japan)", "Chrono (USA, Europe)"}},
      // A region group over 24 bytes stops the region pass.
      {"Game (USA, Europe, Japan, Brazil, Korea)",
       {"Game (USA, Europe, Japan, Brazil, Korea)",
        "Game (USA, Europe, Japan, Brazil, Korea) (USA)",
        "Game (USA, Europe, Japan, Brazil, Korea) (World)",
        "Game (USA, Europe, Japan, Brazil, Korea) (Europe)",
        "Game (USA, Europe, Japan, Brazil, Korea) (Japan)",
        "Game (USA, Europe, Japan, Brazil, Korea) (USA, Europe)"}},
      // Unknown groups stop it too, keeping what is before them.
      {"Game (Hack) (USA)",
       {"Game (Hack) (USA)", "Game (Hack)", "Game (Hack) (World)", "Game (Hack) (Europe)",
        "Game (Hack) (Japan)", "Game (Hack) (USA, Europe)"}},
      {"", {}},
      {" \t\u3000 ", {}},
  };
  for (const TitleCase& c : cases) {
    EXPECT_EQ(artwork::libretro_title_candidates(c.title), c.expected) << c.title;
  }
}

TEST(ArtworkTitles, RevisionAndCompactRegionHelpers) {
  // Tags are given without their brackets and in lower case.
  for (const char* tag : {"rev 1", "rev a", "beta", "proto", "sample", "demo", "v1.1", "v2",
                          "disc 1", "disk 2", "unl"})
    EXPECT_TRUE(artwork::is_revision_or_proto_tag(tag)) << tag;
  // The match is on the whole tag and minds case: "unl" counts but "unlicensed" does not, and "Rev
  // 1" fails where "rev 1" passes. A caller has to lower the case first, as the removal of "(Rev
  // A)" from a full title needs.
  for (const char* tag : {"", "r", "v", "usa", "unlicensed", "v3", "hack", "Rev 1"})
    EXPECT_FALSE(artwork::is_revision_or_proto_tag(tag)) << tag;

  // Every occurrence of one tag is replaced together, so two "(J)" give one variant and not two.
  EXPECT_EQ(artwork::expand_compact_regions("A (J) B (J)"), Titles{"A (Japan) B (Japan)"});
  // Different tags give separate variants, each leaving the other tag as it was. Their order does
  // not follow the title: "(W)" is expanded first although "(EU)" stands before it.
  EXPECT_EQ(artwork::expand_compact_regions("A (EU) (W)"),
            (Titles{"A (EU) (World)", "A (USA, Europe) (W)"}));
  // The input itself is not returned, so a title without a compact tag yields an empty list.
  EXPECT_TRUE(artwork::expand_compact_regions("A (USA)").empty());
}

TEST(ArtworkAddresses, PercentEncodingKeepsOnlyUnreservedBytes) {
  EXPECT_EQ(artwork::encode_path_segment("Nintendo - Super Nintendo Entertainment System"),
            "Nintendo%20-%20Super%20Nintendo%20Entertainment%20System");
  // Encoding works on bytes, not characters: the two UTF-8 bytes of "é" become two escapes.
  EXPECT_EQ(artwork::encode_path_segment("é"), "%C3%A9");
  EXPECT_EQ(artwork::encode_path_segment("aZ09-._~"), "aZ09-._~");
  // The slash is escaped too, so a title cannot add a path segment of its own. The percent sign is
  // escaped as well, which means that text already encoded would be encoded a second time.
  EXPECT_EQ(artwork::encode_path_segment("(!)[#]%/?+"), "%28%21%29%5B%23%5D%25%2F%3F%2B");
  // The length is given because a string built from the literal alone would end at the zero byte.
  // Bytes that are not valid UTF-8 are escaped like others.
  EXPECT_EQ(artwork::encode_path_segment(std::string("\x00\xFF", 2)), "%00%FF");
}

TEST(ArtworkAddresses, BothSourcesInOrderWithTheirPaths) {
  const artwork::ArtworkProviders providers = artwork::ArtworkProviders::defaults();
  const auto all =
      providers.candidates(game(System::Snes, "Super Mario World (USA) [!]", "/lib/smw.sfc"));
  // Seven titles, as in the first title case, for each of two sources.
  ASSERT_EQ(all.size(), 14u);
  const std::string host(artwork::thumbnail_host());
  const std::string raw(artwork::thumbnail_raw_host());
  EXPECT_EQ(all[0].url, "https://" + host +
                            "/Nintendo%20-%20Super%20Nintendo%20Entertainment%20System/"
                            "Named_Boxarts/Super%20Mario%20World%20%28USA%29%20%5B%21%5D.png");
  EXPECT_EQ(all[0].provider, "libretro");
  // Index 6 is the last title of the first source and 7 the first title of the second, so one
  // source's guesses are used up before the other's begin.
  EXPECT_EQ(all[6].url, "https://" + host +
                            "/Nintendo%20-%20Super%20Nintendo%20Entertainment%20System/"
                            "Named_Boxarts/Super%20Mario%20World%20%28USA%2C%20Europe%29.png");
  // Here the system's name is a repository name with underscores for spaces, while the file name
  // is percent-encoded as in the first form.
  EXPECT_EQ(all[7].url, "https://" + raw +
                            "/libretro-thumbnails/"
                            "Nintendo_-_Super_Nintendo_Entertainment_System/master/"
                            "Named_Boxarts/Super%20Mario%20World%20%28USA%29%20%5B%21%5D.png");
  for (std::size_t i = 0; i < all.size(); ++i)
    EXPECT_EQ(all[i].provider, i < 7 ? "libretro" : "libretro-github") << i;

  // Replacement comes before encoding: ':' and '&' turn into '_', which is unreserved and stays,
  // so neither appears as %3A or %26.
  const auto pokemon = artwork::LibretroArtworkProvider().candidates(
      game(System::GameBoy, "Pokémon: Red & Blue", "/lib/red.gb"));
  ASSERT_FALSE(pokemon.empty());
  EXPECT_EQ(pokemon[0].url, "https://" + host +
                                "/Nintendo%20-%20Game%20Boy/Named_Boxarts/"
                                "Pok%C3%A9mon_%20Red%20_%20Blue.png");
}

TEST(ArtworkAddresses, NoAddressWithoutSystemOrTitle) {
  const artwork::ArtworkProviders providers = artwork::ArtworkProviders::defaults();
  // Without a system name there is no folder to address, however good the title.
  EXPECT_TRUE(providers.candidates(game(System::Unknown, "Tetris")).empty());
  // Blanks are trimmed to an empty title, which has no candidates, so the region endings do not
  // produce addresses by themselves.
  EXPECT_TRUE(providers.candidates(game(System::Nes, "   ")).empty());
  EXPECT_TRUE(providers.candidates(game(System::Nes, "")).empty());
}

TEST(ArtworkAddresses, SystemNameFollowsTheFileExtension) {
  struct Case {
    System system;
    const char* path;
    std::optional<std::string_view> name;
  };
  // Case is ignored and only the last extension counts, so "x.gbc.zip" is not a Color game. In
  // "/lib/.gbc" the leading dot belongs to the name and starts no extension. An extension that is
  // absent, unknown or not valid UTF-8 falls back to the system's plain name.
  const Case cases[] = {
      {System::GameBoy, "/lib/x.GBC", "Nintendo - Game Boy Color"},
      {System::GameBoy, "/lib/x.gbc", "Nintendo - Game Boy Color"},
      {System::GameBoy, "/lib/x.gb", "Nintendo - Game Boy"},
      {System::GameBoy, "/lib/.gbc", "Nintendo - Game Boy"},
      {System::GameBoy, "/lib/x.gbc.zip", "Nintendo - Game Boy"},
      {System::GameBoy, "/lib/x", "Nintendo - Game Boy"},
      {System::GameBoy, "/lib/x.gb\xFF", "Nintendo - Game Boy"},
      {System::Nes, "/lib/x.FDS", "Nintendo - Family Computer Disk System"},
      {System::Nes, "/lib/x.nes", "Nintendo - Nintendo Entertainment System"},
      // The extension only picks among the game's own system's names.
      {System::GameBoyAdvance, "/lib/x.gbc", "Nintendo - Game Boy Advance"},
      {System::Unknown, "/lib/x.gbc", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(artwork::libretro_system_name(game(c.system, "T", c.path)), c.name) << c.path;
  }
  // No extension and an empty one are different results: ".." has none, while "x." has one of zero
  // length. A found extension comes back in lower case without its dot.
  EXPECT_EQ(artwork::cover_extension(".."), std::nullopt);
  EXPECT_EQ(artwork::cover_extension("/lib/A.Gbc"), "gbc");
  EXPECT_EQ(artwork::cover_extension("/lib/x."), "");
}

}  // namespace
