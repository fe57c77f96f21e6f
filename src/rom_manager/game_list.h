#pragma once

// The games of the collection in import order. Everyone may read them; a game
// changes only through the collection's operations, so that the display order
// the library screen asks for every frame is kept instead of recomputed.
// Appending and replacing the whole list are open too: the collection notices
// both (a list given a new value gets a new generation; appended games are
// seen by the count).

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "rom_manager/game.h"

namespace rom_manager {

struct Library;

class GameList {
 public:
  using value_type = RomEntry;
  using const_iterator = std::vector<RomEntry>::const_iterator;
  using iterator = const_iterator;
  using size_type = std::size_t;

  GameList() : generation_(next_generation()) {}
  GameList(std::vector<RomEntry> games)  // NOLINT: a list of games is a game list
      : games_(std::move(games)), generation_(next_generation()) {}
  GameList(std::initializer_list<RomEntry> games) : GameList(std::vector<RomEntry>(games)) {}
  GameList(const GameList& other) : games_(other.games_), generation_(next_generation()) {}
  GameList(GameList&& other) noexcept
      : games_(std::move(other.games_)), generation_(next_generation()) {
    other.generation_ = next_generation();
  }
  GameList& operator=(const GameList& other) {
    if (this != &other) replace(std::vector<RomEntry>(other.games_));
    return *this;
  }
  GameList& operator=(GameList&& other) noexcept {
    if (this != &other) {
      replace(std::move(other.games_));
      other.generation_ = next_generation();
    }
    return *this;
  }
  GameList& operator=(std::vector<RomEntry> games) {
    replace(std::move(games));
    return *this;
  }
  GameList& operator=(std::initializer_list<RomEntry> games) {
    replace(std::vector<RomEntry>(games));
    return *this;
  }

  const_iterator begin() const { return games_.begin(); }
  const_iterator end() const { return games_.end(); }
  std::size_t size() const { return games_.size(); }
  bool empty() const { return games_.empty(); }
  const RomEntry& operator[](std::size_t index) const { return games_[index]; }
  const RomEntry& at(std::size_t index) const { return games_.at(index); }
  const RomEntry& front() const { return games_.front(); }
  const RomEntry& back() const { return games_.back(); }
  const std::vector<RomEntry>& items() const { return games_; }
  // For readers written against the plain vector of games.
  operator const std::vector<RomEntry>&() const { return games_; }  // NOLINT: read-only view

  void reserve(std::size_t count) { games_.reserve(count); }
  void push_back(RomEntry game) { games_.push_back(std::move(game)); }
  void clear() { replace({}); }

  // Which value the list holds: a replaced list never shares a generation
  // with anything the collection saw before.
  std::uint64_t generation() const { return generation_; }

  bool operator==(const GameList& other) const { return games_ == other.games_; }

 private:
  friend struct Library;

  static std::uint64_t next_generation();
  void replace(std::vector<RomEntry> games) {
    games_ = std::move(games);
    generation_ = next_generation();
  }

  std::vector<RomEntry> games_;
  std::uint64_t generation_;
};

}  // namespace rom_manager
