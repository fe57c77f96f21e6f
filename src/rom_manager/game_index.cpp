/*
 * Keeps a copy of each game's id, path key and fingerprint beside the maps that lead from those
 * values back to game indexes. Lookups read only these maps, so sync must have run on the current
 * list first. The stored copies are what let renew find and drop a game's old entries after the
 * game itself has changed.
 */
#include "rom_manager/game_index.h"

#include <algorithm>

#include "paths/paths.h"

namespace rom_manager {

namespace fs = std::filesystem;

namespace {

// A renewed game can have a lower index than games already listed, so appending would break the
// import order.
void insert_sorted(GameIndex::Indexes& indexes, std::uint32_t index) {
  indexes.insert(std::lower_bound(indexes.begin(), indexes.end(), index), index);
}

}  // namespace

std::string path_key(const fs::path& path) {
  // Each part with its length in front, so that no two lists of parts give
  // the same text whatever bytes the parts hold.
  std::string key;
  // Parts "a", "bc" give "1:a2:bc", while "ab", "c" give "2:ab1:c".
  for (const std::string& part : paths::components(path)) {
    key += std::to_string(part.size());
    key += ':';
    key += part;
  }
  return key;
}

const GameIndex::Indexes& GameIndex::find(const Map& map, std::string_view key) {
  // Shared by all misses, so a reference can be returned without adding a key to the map.
  static const Indexes none;
  const auto it = map.find(key);
  return it == map.end() ? none : it->second;
}

const GameIndex::Indexes& GameIndex::with_id(std::string_view id) const { return find(by_id_, id); }

const GameIndex::Indexes& GameIndex::with_path(const fs::path& path) const {
  return find(by_path_, path_key(path));
}

const GameIndex::Indexes& GameIndex::with_fingerprint(std::string_view fingerprint) const {
  return find(by_fingerprint_, fingerprint);
}

void GameIndex::add(std::uint32_t index, Keys keys) {
  insert_sorted(by_id_[keys.id], index);
  insert_sorted(by_path_[keys.path], index);
  if (keys.fingerprint) {
    insert_sorted(by_fingerprint_[*keys.fingerprint], index);
  } else {
    unhashed_.insert(index);
  }
  // Moved last, because the inserts above still read the keys.
  keys_[index] = std::move(keys);
}

void GameIndex::remove(std::uint32_t index) {
  const auto drop = [index](Map& map, const std::string& key) {
    const auto it = map.find(key);
    if (it == map.end()) return;
    std::erase(it->second, index);
    // Values no game holds any longer leave no empty lists behind.
    if (it->second.empty()) map.erase(it);
  };
  const Keys& keys = keys_[index];
  drop(by_id_, keys.id);
  drop(by_path_, keys.path);
  if (keys.fingerprint) {
    drop(by_fingerprint_, *keys.fingerprint);
  } else {
    unhashed_.erase(index);
  }
}

void GameIndex::sync(const std::vector<RomEntry>& games, std::uint64_t generation) {
  if (generation != generation_) {
    generation_ = generation;
    keys_.clear();
    by_id_.clear();
    by_path_.clear();
    by_fingerprint_.clear();
    unhashed_.clear();
  }
  // A list keeps its generation only while games are appended to it.
  for (std::size_t i = keys_.size(); i < games.size(); ++i) {
    // add assigns to keys_[i], so the slot must exist first.
    keys_.emplace_back();
    const RomEntry& game = games[i];
    add(static_cast<std::uint32_t>(i), Keys{game.id, path_key(game.path), game.content_hash});
  }
}

void GameIndex::renew(const std::vector<RomEntry>& games, std::size_t index) {
  if (index >= keys_.size() || index >= games.size()) return;
  const auto at = static_cast<std::uint32_t>(index);
  // Must come before add, which overwrites the old keys that remove looks up.
  remove(at);
  const RomEntry& game = games[index];
  add(at, Keys{game.id, path_key(game.path), game.content_hash});
}

}  // namespace rom_manager
