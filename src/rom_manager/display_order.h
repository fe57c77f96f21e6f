#pragma once

// The library screen's order and filter, kept between frames. Each game's
// sort key and its two ASCII-folded texts are computed once, when the game
// enters or changes; the order of all games is kept sorted and mended game by
// game; the last answer is kept for its filter, and a search typed one more
// letter filters the previous answer instead of the whole collection. The
// result is exactly that of the plain rule (CollectionFilter::matches, then
// played first, latest first, title::sort_key, import order).
//
// Not thread-safe: the collection owning it is used by one thread at a time
// (workers get copies).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rom_manager/game.h"
#include "rom_manager/system.h"

namespace rom_manager {

struct CollectionFilter;

class DisplayOrder {
 public:
  // The indexes of the games passing `filter`, in display order.
  std::vector<std::size_t> filtered(const std::vector<RomEntry>& games, std::uint64_t generation,
                                    const std::vector<std::string>& favorites,
                                    const CollectionFilter& filter);

  // The game at `index` changed (or is about to be read again); its keys and
  // place are renewed on the next call.
  void game_changed(std::size_t index);

  // A kept order is no part of the collection's value.
  bool operator==(const DisplayOrder&) const { return true; }

 private:
  struct Keys {
    std::string sort_key;
    std::string folded_title;
    std::string folded_display_title;
    std::optional<std::uint64_t> last_played;
    System system = System::Unknown;
    bool favorite = false;
  };

  void sync(const std::vector<RomEntry>& games, std::uint64_t generation,
            const std::vector<std::string>& favorites);
  bool before(std::uint32_t a, std::uint32_t b) const;
  bool passes(const Keys& keys, const CollectionFilter& filter, const std::string& needle) const;

  std::uint64_t generation_ = 0;
  std::vector<Keys> keys_;
  // Every game with keys, in display order.
  std::vector<std::uint32_t> order_;
  std::vector<std::uint32_t> changed_;
  std::vector<std::string> favorites_;

  // The last answer and what it answered.
  bool answered_ = false;
  bool answer_favorites_only_ = false;
  std::optional<System> answer_system_;
  std::string answer_needle_;
  std::vector<std::size_t> answer_;
};

}  // namespace rom_manager
