// The hero panel's texts and buttons, decided from plain facts without a
// display.

#include "ui/hero.h"

#include <gtest/gtest.h>

#include <string>

namespace {

namespace hero = ui::hero;
using hero::Facts;
using hero::HeroAction;
using hero::Playability;
using hero::PrimaryKind;
using rom_manager::RomEntry;
using rom_manager::System;

// Calls the text and button rules with hand-built entries and facts and compares the exact strings
// they return. The game and facts helpers give a neutral starting point, and each test then
// changes only the fields its rows are about. The smaller formatters for titles, tags, elapsed
// time and size are tested first, since their results reappear inside the status notes. The last
// test checks describe, which brings label, action, favorite button and warning flag together in
// one Dock.
RomEntry game(std::string title, System system = System::GameBoy) {
  RomEntry entry;
  entry.id = "g1";
  entry.title = std::move(title);
  entry.path = "/library/game.gb";
  entry.system = system;
  return entry;
}

// The clock is a fixed number, so elapsed times come out the same on every run and a last_played
// value can be written as an offset from it.
Facts facts(Playability playability) {
  Facts f;
  f.playability = playability;
  f.now_unix = 1'000'000'000;
  return f;
}

// The limit includes the ellipsis: 48 characters stay whole, while 49 become 47 plus "…", which is
// 48 again.
TEST(HeroText, TitlesAreCutAfterFortyEightCharactersCountedAsCharacters) {
  const std::string forty_eight(48, 'a');
  EXPECT_EQ(hero::shown_title(forty_eight), forty_eight);
  EXPECT_EQ(hero::shown_title(forty_eight + "b"), std::string(47, 'a') + "…");
  // Two-byte letters count once each, and a tag does not count at all.
  std::string accented;
  // In UTF-8 this makes 98 bytes for 49 characters. A cut counted in bytes would come far too
  // early and could split a letter in two.
  for (int i = 0; i < 49; ++i) accented += "é";
  std::string expected;
  for (int i = 0; i < 47; ++i) expected += "é";
  EXPECT_EQ(hero::shown_title(accented + " (USA)"), expected + "…");
  // The shown title is the display title.
  EXPECT_EQ(hero::shown_title("Quest, The - Tower (Europe)"), "The Quest: Tower");
}

// A group is kept or dropped as a whole, so "USA, Europe" stays one tag and is not split at the
// comma. Region names are matched with their case, which is why "usa" gives nothing, and text in
// square brackets is not considered.
TEST(HeroText, TagsAreRegionListsAndDiscGroupsOnly) {
  struct Case {
    std::string title;
    std::vector<std::string> expected;
  } cases[] = {
      {"Game (USA, Europe) (Disc 2) (Rev 1)", {"USA, Europe", "Disc 2"}},
      {"Game (En,Fr)", {}},
      {"Game (usa)", {}},
      {"Game (Japan) [!]", {"Japan"}},
      // One part that is not a region spoils the whole group.
      {"Game (USA, Beta)", {}},
      {"Game (Disc 1 of 3)", {"Disc 1 of 3"}},
      {"Game (Discs)", {}},
      {"Game", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(hero::tags(c.title), c.expected) << c.title;
}

// Each unit starts exactly at its boundary: 3599 s is still 59 minutes and 3600 s is one hour.
// "yesterday" covers one to just under two full days of elapsed time, whatever the calendar date.
// Negative values, from a clock that was set back, read as "just now".
TEST(HeroText, ElapsedTimeAndSizeRoundDown) {
  struct Case {
    std::int64_t seconds;
    std::string text;
  } cases[] = {
      {-30, "just now"},
      {0, "just now"},
      {59, "just now"},
      {60, "1m ago"},
      {3599, "59m ago"},
      {3600, "1h ago"},
      {86399, "23h ago"},
      {86400, "yesterday"},
      {172799, "yesterday"},
      {172800, "2d ago"},
      {10 * 86400 + 5, "10d ago"},
  };
  for (const Case& c : cases) EXPECT_EQ(hero::elapsed_text(c.seconds), c.text) << c.seconds;

  // A megabyte is 1'000'000 bytes here. 40'000 bytes would print as 0.0, so 0.1 is the least that
  // is shown, even for a size of 0.
  EXPECT_EQ(hero::size_text(40'000), "0.1 MB");
  EXPECT_EQ(hero::size_text(0), "0.1 MB");
  EXPECT_EQ(hero::size_text(12'340'000), "12.3 MB");
  EXPECT_EQ(hero::size_text(2'000'000), "2.0 MB");
}

// The first matching rule wins, so the rows mix conditions on purpose. The disc set is also a
// PlayStation game, yet its missing disc is reported instead of the optional BIOS hint. The zipped
// Neo Geo set has an offer, yet the note asks for a user-supplied core.
TEST(HeroText, StatusNoteFollowsTheTableInOrder) {
  RomEntry played = game("Played");
  // 172800 s is exactly two days, the first value that reads "2d ago" and no longer "yesterday".
  played.last_played = 1'000'000'000 - 172800;
  RomEntry later = game("Later");
  // The elapsed time becomes -500 s, which must read as "just now" and not as a negative age.
  later.last_played = 1'000'000'000 + 500;  // the clock is behind
  RomEntry discs = game("Discs", System::PlayStation);
  // The optional has to hold a value before its fields can be set. Discs 1 and 2 of 3 are present,
  // so the note gives 2/3 and names disc 3 as missing. The "Set" row leaves the optional empty and
  // gets the general text.
  discs.multi_disc = rom_manager::disc_set::MultiDiscInfo{};
  discs.multi_disc->present = {1, 2};
  discs.multi_disc->total = 3;
  RomEntry saturn = game("Saturn", System::SegaSaturn);
  RomEntry arcade = game("Arcade", System::NeoGeo);
  arcade.path = "/library/mslug.zip";
  RomEntry neo = game("Neo", System::NeoGeo);
  neo.path = "/library/game.neo";

  Facts installing = facts(Playability::NeedsCore);
  installing.installing = 0.37f;
  Facts hle_ready = facts(Playability::Ready);
  hle_ready.hle_candidate = "yabause_libretro";
  hle_ready.hle_installed = true;
  // Copied from hle_ready with only the installed flag changed: a candidate that is not installed
  // must not be announced, and the note falls back to the plain one.
  Facts hle_not_installed = hle_ready;
  hle_not_installed.hle_installed = false;
  Facts neo_ready = facts(Playability::Ready);
  neo_ready.hle_candidate = "geolith_libretro";
  neo_ready.hle_installed = true;
  Facts offered = facts(Playability::NeedsCore);
  offered.offer = hero::OfferFacts{"Gambatte", 40'000};
  Facts hle_offered = offered;
  hle_offered.offer->name = "Yabause";
  // The size is rounded to the nearest tenth in the note: 3.456789 becomes 3.5 MB.
  hle_offered.offer->size = 3'456'789;
  hle_offered.hle_candidate = "yabause_libretro";
  Facts only_on = facts(Playability::NeedsCore);
  only_on.only_on = "Windows and MacOS";

  struct Case {
    // The rows bind temporaries such as game("Any") to this reference. Brace initialization of an
    // aggregate keeps them alive as long as the array; giving Case a constructor would end that
    // and leave the references dangling.
    const RomEntry& entry;
    Facts facts;
    std::string note;
  } cases[] = {
      {game("Any"), installing, "Installing support…"},
      {saturn, hle_ready, "Experimental Yabause · Separate saves"},
      {neo, neo_ready, "Experimental Neo Geo AES (US) · Separate saves"},
      {saturn, hle_not_installed, "Core file found"},
      {played, facts(Playability::Ready), "Last played 2d ago"},
      {later, facts(Playability::Ready), "Last played just now"},
      {discs, facts(Playability::Ready), "Discs 2/3 — missing 3"},
      {game("PS", System::PlayStation), facts(Playability::Ready),
       "Optional BIOS can improve compatibility"},
      {game("GB"), facts(Playability::Ready), "Core file found"},
      {discs, facts(Playability::DiscsMissing), "Discs 2/3 — missing 3"},
      {game("Set"), facts(Playability::DiscsMissing), "Multi-disc set incomplete"},
      {game("Gone"), facts(Playability::FileMissing),
       "Game file not found · add it again to bring this game back"},
      {neo, facts(Playability::NeedsBios),
       "Add neogeo.zip (MVS) or aes.zip (AES) to the BIOS folder"},
      {game("MD", System::MegaDrive), facts(Playability::NeedsBios),
       "Add a Mega Drive / Genesis BIOS file to play"},
      {arcade, offered, "User-supplied FBNeo needed for arcade sets"},
      {saturn, hle_offered, "Experimental Yabause · No BIOS needed · 3.5 MB download"},
      {game("GB"), offered, "Support not installed · 0.1 MB download"},
      {game("GB"), only_on, "Only on Windows and MacOS for now"},
      {game("GB"), facts(Playability::NeedsCore), "Not supported yet"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(hero::status_note(c.entry, c.facts), c.note) << c.entry.title;
}

// NeedsCore leads to three different buttons: progress while installing is set, Install Support
// when there is an offer, and Open Cores Folder otherwise. Missing discs do not stop a start, so
// that class keeps both Play and Favorite.
TEST(HeroButtons, EachClassGetsItsPrimaryButtonAndOnlyStartableGamesAFavorite) {
  RomEntry played = game("Played");
  // Having a last_played value at all turns "Play" into "Resume"; the action stays the same.
  played.last_played = 5;
  Facts offered = facts(Playability::NeedsCore);
  offered.offer = hero::OfferFacts{"Gambatte", 1'000'000};
  Facts installing = offered;
  installing.installing = 0.374f;

  struct Case {
    RomEntry entry;
    Facts facts;
    PrimaryKind kind;
    std::string label;
    // Only a filler in the rows whose kind is None or Installing, since those have no action to
    // compare.
    HeroAction action;
    bool favorite;
  } cases[] = {
      {game("New"), facts(Playability::Ready), PrimaryKind::Button, "Play", HeroAction::Play, true},
      {played, facts(Playability::DiscsMissing), PrimaryKind::Button, "Resume", HeroAction::Play,
       true},
      {game("Gone"), facts(Playability::FileMissing), PrimaryKind::None, "", HeroAction::Play,
       false},
      {game("Bios"), facts(Playability::NeedsBios), PrimaryKind::Button, "Open BIOS Folder",
       HeroAction::OpenBiosFolder, false},
      {game("Core"), offered, PrimaryKind::Button, "Install Support", HeroAction::InstallSupport,
       false},
      {game("Manual"), facts(Playability::NeedsCore), PrimaryKind::Button, "Open Cores Folder",
       HeroAction::OpenCoresFolder, false},
      {game("Busy"), installing, PrimaryKind::Installing, "Installing 37%", HeroAction::Play,
       false},
  };
  for (const Case& c : cases) {
    const hero::Dock dock = hero::describe(c.entry, c.facts);
    EXPECT_EQ(dock.primary, c.kind) << c.entry.title;
    EXPECT_EQ(dock.primary_label, c.label) << c.entry.title;
    if (c.kind == PrimaryKind::Button) EXPECT_EQ(dock.primary_action, c.action) << c.entry.title;
    EXPECT_EQ(dock.favorite_button, c.favorite) << c.entry.title;
    // Every class but Ready marks its note as a warning, even DiscsMissing, which can still be
    // started.
    EXPECT_EQ(dock.note_warning, c.facts.playability != Playability::Ready) << c.entry.title;
  }

  Facts favorite = facts(Playability::Ready);
  EXPECT_EQ(hero::describe(game("G"), favorite).favorite_label, "♡  Favorite");
  favorite.favorite = true;
  EXPECT_EQ(hero::describe(game("G"), favorite).favorite_label, "♥  Favorite");

  // Progress of 0 is not the same as no progress: with installing unset the same offer shows
  // "Install Support", but at 0.0 the button already reads "Installing 0%".
  Facts done = offered;
  done.installing = 1.0f;
  EXPECT_EQ(hero::describe(game("G"), done).primary_label, "Installing 100%");
  done.installing = 0.0f;
  EXPECT_EQ(hero::describe(game("G"), done).primary_label, "Installing 0%");
}

}  // namespace
