// The collection's indexed lookups against the plain scans they replace,
// over random collections in which ids, paths and fingerprints collide, with
// every kind of change between the questions.

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "paths/paths.h"
#include "rom_manager/library.h"
#include "rom_manager/storage.h"
#include "support/temp_dir.h"

namespace rom_manager {
namespace {

namespace fs = std::filesystem;

// The operations as plain scans over the games, in import order.
struct PlainCollection {
  std::vector<RomEntry> games;

  // The first game in list order that matches on id, path or fingerprint is overwritten in place,
  // even if a later one matches on more. Later matches stay as they are, so duplicates can remain.
  void upsert(RomEntry entry) {
    for (RomEntry& game : games) {
      // The entry's fingerprint is tested first because two empty optionals compare equal, which
      // would make all games without one look the same.
      const bool same = game.id == entry.id || paths::same_path(game.path, entry.path) ||
                        (entry.content_hash && game.content_hash == entry.content_hash);
      if (!same) continue;
      game.id = entry.id;
      game.title = entry.title;
      game.path = entry.path;
      game.system = entry.system;
      game.multi_disc = entry.multi_disc;
      // A play time or fingerprint the entry lacks leaves the game's own value standing, unlike
      // the fields above.
      if (entry.last_played) game.last_played = entry.last_played;
      if (entry.content_hash) game.content_hash = entry.content_hash;
      return;
    }
    games.push_back(std::move(entry));
  }
  std::optional<std::string> missing_game_for(std::string_view id,
                                              const std::optional<std::string>& fingerprint) const {
    for (const RomEntry& game : games) {
      if (fs::exists(game.path)) continue;
      // When both fingerprints are known they alone decide, so asking for g3 with f2 passes over a
      // g3 that holds f1. The id counts only when one side has no fingerprint.
      const bool matches =
          fingerprint && game.content_hash ? *game.content_hash == *fingerprint : game.id == id;
      if (matches) return game.id;
    }
    return std::nullopt;
  }
  // The pointer is into games, so it holds only until the list next grows or is replaced.
  RomEntry* first_with_id(std::string_view id) {
    for (RomEntry& game : games)
      if (game.id == id) return &game;
    return nullptr;
  }
  bool has_fingerprint(std::string_view fingerprint) const {
    return std::any_of(games.begin(), games.end(), [&](const RomEntry& game) {
      return game.content_hash && *game.content_hash == fingerprint;
    });
  }
};

// Draws from small pools, 12 ids, 8 fingerprints and 8 files, so that collisions are frequent over
// 120 steps.
class Random {
 public:
  Random(unsigned seed, fs::path folder) : engine_(seed), folder_(std::move(folder)) {}
  std::size_t below(std::size_t n) {
    return std::uniform_int_distribution<std::size_t>(0, n - 1)(engine_);
  }
  bool one_in(std::size_t n) { return below(n) == 0; }

  std::string id() { return "g" + std::to_string(below(12)); }
  std::optional<std::string> fingerprint() {
    if (one_in(3)) return std::nullopt;
    return "f" + std::to_string(below(8));
  }
  // Eight files, half of them on disk, each spelled in more than one way.
  fs::path path() {
    // Gives "folder/game3", "folder/./game3" or "folder//game3" for the same file, so matching
    // paths by their text alone would miss some pairs.
    const std::size_t n = below(8);
    const fs::path file = folder_ / ("game" + std::to_string(n));
    switch (below(3)) {
      case 0:
        return file;
      case 1:
        return folder_ / "." / ("game" + std::to_string(n));
      default:
        return fs::path(folder_.string() + "//") / ("game" + std::to_string(n));
    }
  }
  RomEntry game() {
    RomEntry entry;
    entry.id = id();
    entry.title = "Game " + std::to_string(below(100));
    entry.path = path();
    entry.system = one_in(2) ? System::Nes : System::Snes;
    if (one_in(3)) entry.last_played = below(10);
    entry.content_hash = fingerprint();
    return entry;
  }

 private:
  std::mt19937 engine_;
  fs::path folder_;
};

TEST(GameIndex, AnswersAsThePlainScansThroughEveryKindOfChange) {
  test_support::TempDir tmp;
  // Creates game0, game2, game4 and game6 only. Nothing here removes or adds files later, so which
  // games count as missing depends only on their paths.
  for (std::size_t n = 0; n < 8; n += 2)
    test_support::write_file(tmp.path() / ("game" + std::to_string(n)), "x");

  for (unsigned seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    Random random(seed, tmp.path());
    Library library;
    // Receives the same changes as the library. Each random value is drawn once and given to both,
    // or the two would drift apart.
    PlainCollection plain;
    for (int step = 0; step < 120; ++step) {
      // Two of the seven draws are imports, so the collections tend to grow. The default case asks
      // questions and changes nothing.
      switch (random.below(7)) {
        case 0:
        case 1: {
          RomEntry entry = random.game();
          // The plain side copies the entry first, because the next call moves it away.
          plain.upsert(entry);
          library.upsert_rom_entry(std::move(entry));
          break;
        }
        case 2: {
          const std::string id = random.id();
          const fs::path path = random.path();
          const auto fingerprint = random.fingerprint();
          // States what restore_rom_file must do: only the first game with the id gets the new
          // path, a missing fingerprint keeps the old one, and an unknown id changes nothing.
          if (RomEntry* game = plain.first_with_id(id)) {
            game->path = path;
            if (fingerprint) game->content_hash = fingerprint;
          }
          library.restore_rom_file(id, path, fingerprint);
          break;
        }
        case 3: {
          if (plain.games.empty()) break;
          const std::size_t at = random.below(plain.games.size());
          RomEntry changed = random.game();
          plain.games[at] = changed;
          // Replaces the whole game, so its id, path and fingerprint can all change in a single
          // edit and lookups by the old values must stop finding it.
          library.edit_game(at, [&](RomEntry& game) { game = changed; });
          break;
        }
        case 4: {
          // Games appended or the whole list replaced from outside the
          // operations, as a load or a merge does.
          RomEntry entry = random.game();
          plain.games.push_back(entry);
          if (random.one_in(2)) {
            library.roms.push_back(std::move(entry));
          } else {
            // plain.games already holds the new entry, so both branches end with the same list.
            library.roms = plain.games;
          }
          break;
        }
        case 5: {
          // A copy answers from its own games.
          Library copy = library;
          library = copy;
          break;
        }
        default: {
          const std::string id = random.id();
          const auto fingerprint = random.fingerprint();
          EXPECT_EQ(library.missing_game_for(id, fingerprint),
                    plain.missing_game_for(id, fingerprint));
          const RomEntry* first = library.first_game_with_id(id);
          const RomEntry* expected = plain.first_with_id(id);
          // Both must agree on whether a game exists before either pointer is read.
          ASSERT_EQ(first == nullptr, expected == nullptr);
          if (first) EXPECT_EQ(*first, *expected);
          if (fingerprint) {
            // Every game without a fingerprint has a file of another size or
            // none at all, so nothing is computed here.
            EXPECT_EQ(library.contains_content_hash(*fingerprint, 12345),
                      plain.has_fingerprint(*fingerprint));
          }
          break;
        }
      }
      // Compares every game in order after each step, so a wrong change is reported at the step
      // that made it and not at some later lookup.
      ASSERT_EQ(library.roms.items(), plain.games) << "after step " << step;
    }
  }
}

TEST(GameIndex, AFingerprintComputedOnDemandIsFoundByTheNextImport) {
  test_support::TempDir tmp;
  const fs::path file = tmp.path() / "game.nes";
  test_support::write_file(file, "same bytes");
  const auto fingerprint = storage::content_fingerprint(file);
  ASSERT_TRUE(fingerprint);

  Library library;
  RomEntry unhashed;
  unhashed.id = "old";
  unhashed.title = "Old";
  unhashed.path = file;
  library.upsert_rom_entry(unhashed);
  // The game has no fingerprint yet. Passing the file's real size makes it a candidate, so its
  // fingerprint is computed during this call and, as the next line checks, kept in the game.
  EXPECT_TRUE(library.contains_content_hash(*fingerprint, fs::file_size(file)));
  EXPECT_EQ(library.roms[0].content_hash, *fingerprint);

  // A game from elsewhere with the same content replaces the fingerprinted
  // one instead of being added beside it.
  RomEntry same_content;
  same_content.id = "new";
  same_content.title = "New";
  // This id and path differ from the old game's, so only the fingerprint stored a moment ago can
  // join the two.
  same_content.path = tmp.path() / "elsewhere.nes";
  same_content.content_hash = *fingerprint;
  library.upsert_rom_entry(same_content);
  ASSERT_EQ(library.roms.size(), 1u);
  EXPECT_EQ(library.roms[0].id, "new");
  // The entry was renamed in place, so the old id must no longer lead to it.
  EXPECT_EQ(library.first_game_with_id("old"), nullptr);
}

}  // namespace
}  // namespace rom_manager
