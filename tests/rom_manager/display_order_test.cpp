// The kept display order against the plain rule, evaluated directly, over
// random collections, filters and changes between the questions.

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "rom_manager/library.h"
#include "rom_manager/title.h"

namespace rom_manager {
namespace {

// The rule as written: every game through CollectionFilter::matches, then a
// stable sort by played first, latest first, sort key.
std::vector<std::size_t> plain_order(const Library& library, const CollectionFilter& filter) {
  // Holds positions in library.roms, collected in list order, which the stable sort keeps for
  // games that tie on every key.
  std::vector<std::size_t> order;
  for (std::size_t i = 0; i < library.roms.size(); ++i)
    if (filter.matches(library.favorites, library.roms[i])) order.push_back(i);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const RomEntry& left = library.roms[a];
    const RomEntry& right = library.roms[b];
    if (left.last_played.has_value() != right.last_played.has_value())
      return left.last_played.has_value();
    // Both sides are played or both unplayed by now, so checking the left one makes it valid to
    // read the right one. Times 3, none and 5 sort as 5, 3, none, and equal times fall through to
    // the title.
    if (left.last_played && *left.last_played != *right.last_played)
      return *left.last_played > *right.last_played;
    return title::sort_key(left.title) < title::sort_key(right.title);
  });
  return order;
}

// Few words and few times, so that ties in every key are common.
const std::vector<std::string> WORDS = {"Quest", "quest", "The", "A",     "An",  "Tower", "Ábaco",
                                        "ΟΔΟΣ",  "Dawn",  "-",   "(USA)", "[!]", "of",    ","};
const std::vector<System> SYSTEMS = {System::Nes, System::Snes, System::GameBoy};

// Seeded generator for games and filters. Every draw comes from one engine, so adding or
// reordering draws changes all that follow for that seed.
class Random {
 public:
  explicit Random(unsigned seed) : engine_(seed) {}
  // Returns 0 to n - 1. n must be above zero, because n - 1 would wrap around to the largest
  // value.
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
  }
  bool one_in(std::size_t n) { return below(n) == 0; }

  std::string title() {
    std::string out;
    // Zero to four words, so empty titles occur too.
    const std::size_t words = below(5);
    for (std::size_t i = 0; i < words; ++i) {
      if (i > 0) out += one_in(3) ? ", " : " ";
      out += WORDS[below(WORDS.size())];
    }
    return out;
  }
  RomEntry game(std::size_t serial) {
    RomEntry entry;
    entry.id = "g" + std::to_string(below(serial + 1));  // ids repeat now and then
    entry.title = title();
    entry.path = "/games/" + std::to_string(serial);
    entry.system = SYSTEMS[below(SYSTEMS.size())];
    // About half the games are unplayed. A time of 0 still counts as played, since only the
    // optional's presence tells the two apart.
    if (one_in(2)) entry.last_played = below(4);
    return entry;
  }
  CollectionFilter filter() {
    CollectionFilter f;
    if (!one_in(3)) {
      const std::string word = WORDS[below(WORDS.size())];
      const std::size_t from = below(word.size());
      // Cuts by bytes and takes at least one. From "Tower" with from at 2, the longest piece is
      // "wer". In words with accented or Greek letters the cut can fall inside a character, so
      // queries need not be valid UTF-8.
      f.query = (one_in(4) ? " " : "") + word.substr(from, 1 + below(word.size() - from));
    }
    f.favorites_only = one_in(4);
    if (one_in(3)) f.system = SYSTEMS[below(SYSTEMS.size())];
    return f;
  }

 private:
  std::mt19937 engine_;
};

TEST(DisplayOrder, MatchesThePlainRuleThroughEveryKindOfChange) {
  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Random random(seed);
    Library library;
    // Counts on through the later steps, so each generated game gets a path of its own even when
    // its id repeats.
    std::size_t serial = 0;
    for (std::size_t n = random.below(40); serial < n; ++serial)
      library.roms.push_back(random.game(serial));
    for (int step = 0; step < 60; ++step) {
      // Draws 7 and 8 reach the default and change nothing, so some rounds put their questions to
      // an unchanged library.
      switch (random.below(9)) {
        case 0:
          library.roms.push_back(random.game(serial++));
          break;
        case 1:
          library.upsert_rom_entry(random.game(serial++));
          break;
        case 2:
          // The guard is needed because below(0) is not allowed.
          if (!library.roms.empty())
            library.mark_played(library.roms[random.below(library.roms.size())].id,
                                random.below(5));
          break;
        case 3:
          if (!library.roms.empty()) {
            const std::string title = random.title();
            library.edit_game(random.below(library.roms.size()),
                              [&](RomEntry& game) { game.title = title; });
          }
          break;
        case 4:
          library.toggle_favorite("g" + std::to_string(random.below(serial + 1)));
          break;
        case 5: {
          // The whole list replaced, also by a copy of itself.
          std::vector<RomEntry> games(library.roms.begin(), library.roms.end());
          // Half the time one game is dropped. Otherwise the list assigned back equals the one it
          // replaces.
          if (!games.empty() && random.one_in(2))
            games.erase(games.begin() + random.below(games.size()));
          library.roms = games;
          break;
        }
        case 6:
          // Goes straight into the list instead of through toggle_favorite, so an id can appear
          // twice or belong to no game.
          library.favorites.push_back("g" + std::to_string(random.below(serial + 1)));
          break;
        default:
          break;
      }
      // A search refined one letter at a time, then any other filter.
      CollectionFilter typed = random.filter();
      // Kept apart because the loop overwrites typed.query. "Dawn" is asked as "", "D", "Da",
      // "Daw" and "Dawn".
      const std::string query = typed.query;
      for (std::size_t length = 0; length <= query.size(); ++length) {
        typed.query = query.substr(0, length);
        ASSERT_EQ(library.collection_order_filtered(typed), plain_order(library, typed))
            << "query \"" << typed.query << "\"";
      }
      const CollectionFilter other = random.filter();
      ASSERT_EQ(library.collection_order_filtered(other), plain_order(library, other));
      // The same question again with nothing changed in between, so a repeated answer is checked
      // as well as a first one.
      ASSERT_EQ(library.collection_order_filtered(other), plain_order(library, other));
    }
  }
}

TEST(DisplayOrder, ACopyOrdersByItsOwnGamesAfterEitherChanges) {
  Library first;
  RomEntry a;
  a.id = "a";
  a.title = "Alpha";
  RomEntry b;
  b.id = "b";
  b.title = "Beta";
  // Beta is at index 0 and Alpha at 1. With neither played, the title decides and the order is 1,
  // 0.
  first.roms = {b, a};
  EXPECT_EQ(first.collection_order_filtered({}), (std::vector<std::size_t>{1, 0}));
  // Copied after an order has already been asked for. Playing Beta in the copy must move it to the
  // front there and leave the original's answer alone.
  Library second = first;
  second.mark_played("b", 5);
  EXPECT_EQ(second.collection_order_filtered({}), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(first.collection_order_filtered({}), (std::vector<std::size_t>{1, 0}));
  // Assigns over a library that has already answered, so its earlier order must not outlive the
  // games it was made from.
  first = second;
  EXPECT_EQ(first.collection_order_filtered({}), (std::vector<std::size_t>{0, 1}));
  EXPECT_EQ(first, second);
}

}  // namespace
}  // namespace rom_manager
