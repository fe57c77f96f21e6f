#pragma once

// The collection's games found by id, by path (part by part) and by
// fingerprint without a scan. An import asks these of the collection for
// every file it takes in, so a scan per question made importing thousands of
// files quadratic (and the missing-file question stat()ed every game each
// time). Each key maps to the indexes of the games holding it, in import
// order, so "the first game that..." stays the first.
//
// The index follows the game list as the display order does: a list given a
// new value is indexed again at the next question, appended games are seen by
// the count, and a game the collection changes is renewed at once.
//
// Not thread-safe: the collection owning it is used by one thread at a time.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "rom_manager/game.h"

namespace rom_manager {

class GameIndex {
 public:
  using Indexes = std::vector<std::uint32_t>;

  // Brings the index up to date with the games (and their list's generation).
  void sync(const std::vector<RomEntry>& games, std::uint64_t generation);
  // The game at `index` changed its id, path or fingerprint; nothing when the
  // game is not indexed yet (the next sync takes it in).
  void renew(const std::vector<RomEntry>& games, std::size_t index);

  // The games with this id, this path or this fingerprint, in import order.
  const Indexes& with_id(std::string_view id) const;
  const Indexes& with_path(const std::filesystem::path& path) const;
  const Indexes& with_fingerprint(std::string_view fingerprint) const;
  // The games without a fingerprint, in import order.
  const std::set<std::uint32_t>& without_fingerprint() const { return unhashed_; }

  // A kept index is no part of the collection's value.
  bool operator==(const GameIndex&) const { return true; }

 private:
  struct Keys {
    std::string id;
    std::string path;
    std::optional<std::string> fingerprint;
  };

  struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const {
      return std::hash<std::string_view>{}(text);
    }
  };
  using Map = std::unordered_map<std::string, Indexes, TextHash, std::equal_to<>>;

  void add(std::uint32_t index, Keys keys);
  void remove(std::uint32_t index);
  static const Indexes& find(const Map& map, std::string_view key);

  std::uint64_t generation_ = 0;
  std::vector<Keys> keys_;
  Map by_id_;
  Map by_path_;
  Map by_fingerprint_;
  std::set<std::uint32_t> unhashed_;
};

// The key two paths share exactly when paths::same_path holds for them.
std::string path_key(const std::filesystem::path& path);

}  // namespace rom_manager
