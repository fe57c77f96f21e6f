/*
 * Checks which games a Library shows and in what order: each test fills roms with short made-up
 * entries, calls collection_order_filtered and compares the outcome. That call returns positions
 * in roms rather than entries, so ids() turns them into short ids that are easy to compare and to
 * read in a failure message. The first two tests pass an empty filter and look at the order alone.
 * The table test then looks at what a query, the favourites switch and a system let through.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rom_manager/mod.h"

namespace rom_manager {
namespace {

RomEntry game(std::string id, std::string title, System system = System::Nes,
              std::optional<std::uint64_t> last_played = std::nullopt) {
  RomEntry entry;
  entry.id = std::move(id);
  entry.title = std::move(title);
  // Built from entry.id because the id parameter has been moved from by now and its text can no
  // longer be relied on.
  entry.path = "/games/" + entry.id;
  entry.system = system;
  entry.last_played = last_played;
  return entry;
}

CollectionFilter filter(std::string query, bool favorites_only = false,
                        std::optional<System> system = std::nullopt) {
  CollectionFilter f;
  f.query = std::move(query);
  f.favorites_only = favorites_only;
  f.system = system;
  return f;
}

std::vector<std::string> ids(const Library& library, const std::vector<std::size_t>& order) {
  std::vector<std::string> out;
  // The numbers index library.roms with no bounds check, so this must be the library the order was
  // made from, with roms unchanged since.
  for (std::size_t i : order) out.push_back(library.roms[i].id);
  return out;
}

TEST(CollectionOrder, PlayedFirstLatestFirstThenTitleThenImportOrder) {
  const std::uint64_t today = 1'767'139'200;
  const std::uint64_t yesterday = today - 86'400;
  Library library;
  // The three games played yesterday show that the key decides before import order: yday is
  // imported first but ends up last of them. tie1 precedes tie0 because "tied" is a prefix of
  // "tied earlier".
  library.roms = {
      game("zeta", "Zeta Run"),
      game("same1", "Same Title (USA)"),
      game("yday", "Yesterday Game", System::Snes, yesterday),
      game("beta", "Beta, The"),
      game("same2", "Same Title (Europe)"),
      game("today", "Zzz Today", System::Nes, today),
      game("alpha", "An Alpha"),
      game("tie1", "Tied", System::Nes, yesterday),
      game("empty", ""),
      game("tie0", "Tied Earlier", System::Nes, yesterday),
      game("acc", "Ábaco"),
  };
  // Played games first, most recent first; equal times fall back to the sort
  // key; equal keys ("same title") keep their import order. Bytes order the
  // keys, so "ábaco" comes after every ASCII key.
  EXPECT_EQ(ids(library, library.collection_order_filtered({})),
            (std::vector<std::string>{"today", "tie1", "tie0", "yday", "empty", "alpha", "beta",
                                      "same1", "same2", "zeta", "acc"}));
}

TEST(CollectionOrder, TenUnplayedGamesSortByTitle) {
  Library library;
  // The titles run backwards and alternate in case: position 0 holds "J", position 9 holds "a".
  // Getting 9 down to 0 needs case folding as well as a sort, since plain byte order would put B,
  // D, F, H and J before a.
  const std::vector<std::string> titles = {"J", "i", "H", "g", "F", "e", "D", "c", "B", "a"};
  for (std::size_t i = 0; i < titles.size(); ++i) {
    library.roms.push_back(game(std::to_string(i), titles[i]));
  }
  library.roms.push_back(game("yesterday", "Y", System::Nes, 100));
  library.roms.push_back(game("today", "T", System::Nes, 200));
  EXPECT_EQ(ids(library, library.collection_order_filtered({})),
            (std::vector<std::string>{"today", "yesterday", "9", "8", "7", "6", "5", "4", "3", "2",
                                      "1", "0"}));
}

TEST(CollectionFilter, FilterTable) {
  Library library;
  // lower is imported after quest yet listed before it, so the two have different sort keys. The
  // query "The Quest" finds quest alone, while "quest, the" finds both through their stored
  // titles.
  library.roms = {
      game("quest", "Quest, The - Tower of Dawn (Europe)", System::Snes),
      game("crown", "Crown of Ash, A (USA)", System::Nes),
      game("greek", "ΟΔΟΣ", System::GameBoy),
      game("lower", "quest, the - tower of dawn", System::Snes),
  };
  // Favourites are held as game ids, not as positions in roms.
  library.favorites = {"crown"};
  struct Case {
    std::string name;
    CollectionFilter filter;
    std::vector<std::string> shown;
  };
  const std::vector<Case> cases = {
      {"everything", {}, {"crown", "lower", "quest", "greek"}},
      {"spaces only", filter("  \t "), {"crown", "lower", "quest", "greek"}},
      {"stored title", filter("TOWER"), {"lower", "quest"}},
      {"file-style name", filter("quest, the"), {"lower", "quest"}},
      {"human title", filter(" The Quest "), {"quest"}},
      {"moved article", filter("a crown"), {"crown"}},
      {"tags are in the stored title", filter("(usa)"), {"crown"}},
      // ASCII-only folding: a Greek lower-case query does not match capitals.
      {"non-ascii stays as typed", filter("οδος"), {}},
      {"non-ascii exact", filter("ΟΔ"), {"greek"}},
      {"no match", filter("zelda"), {}},
      {"favourites only", filter("", true), {"crown"}},
      {"favourites and query", filter("quest", true), {}},
      {"system", filter("", false, System::Snes), {"lower", "quest"}},
      {"system without games", filter("", false, System::Wii), {}},
      {"unknown system", filter("", false, System::Unknown), {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(library, library.collection_order_filtered(c.filter)), c.shown) << c.name;
  }
  // With no favourites left, the favourites switch gives an empty list and does not fall back to
  // showing all games.
  library.favorites.clear();
  EXPECT_TRUE(library.collection_order_filtered(filter("", true)).empty());
  EXPECT_TRUE(Library{}.collection_order_filtered({}).empty());
}

}  // namespace
}  // namespace rom_manager
