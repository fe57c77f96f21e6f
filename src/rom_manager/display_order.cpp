#include "rom_manager/display_order.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <numeric>
#include <string_view>
#include <unordered_set>

#include "rom_manager/game_list.h"
#include "rom_manager/library.h"
#include "rom_manager/title.h"
#include "text/unicode.h"
#include "text/utf8.h"

namespace rom_manager {

std::uint64_t GameList::next_generation() {
  static std::atomic<std::uint64_t> counter{1};
  return counter.fetch_add(1, std::memory_order_relaxed);
}

namespace {

// Past this many changed games one sort of everything is cheaper than
// mending the order game by game.
constexpr std::size_t MENDS_BEFORE_RESORT = 256;

// Whether `text` contains `needle` (not empty). Titles are short: a plain scan
// for the first byte, comparing only from there, beats the library's search,
// which calls out for every candidate.
bool contains(std::string_view text, std::string_view needle) {
  if (needle.size() > text.size()) return false;
  const char first = needle.front();
  const char* rest = needle.data() + 1;
  const std::size_t rest_size = needle.size() - 1;
  const char* at = text.data();
  const char* last = text.data() + (text.size() - needle.size());
  for (; at <= last; ++at) {
    if (*at == first && std::memcmp(at + 1, rest, rest_size) == 0) return true;
  }
  return false;
}

}  // namespace

void DisplayOrder::game_changed(std::size_t index) {
  if (index < keys_.size()) changed_.push_back(static_cast<std::uint32_t>(index));
}

bool DisplayOrder::before(std::uint32_t a, std::uint32_t b) const {
  const Keys& left = keys_[a];
  const Keys& right = keys_[b];
  if (left.last_played.has_value() != right.last_played.has_value()) {
    return left.last_played.has_value();
  }
  if (left.last_played && *left.last_played != *right.last_played) {
    return *left.last_played > *right.last_played;
  }
  // std::string compares as unsigned bytes, which is the order wanted.
  if (const int c = left.sort_key.compare(right.sort_key); c != 0) return c < 0;
  // The import order settles the rest, so the order is total and a game can
  // be put back in its place by a binary search.
  return a < b;
}

void DisplayOrder::sync(const std::vector<RomEntry>& games, std::uint64_t generation,
                        const std::vector<std::string>& favorites) {
  if (generation != generation_ || games.size() < keys_.size()) {
    generation_ = generation;
    keys_.clear();
    order_.clear();
    changed_.clear();
    answered_ = false;
  }
  const bool favorites_moved = favorites != favorites_;
  if (favorites_moved) favorites_ = favorites;

  const std::size_t known = keys_.size();
  if (known == games.size() && changed_.empty() && !favorites_moved) return;
  answered_ = false;

  std::unordered_set<std::string_view> favorite_ids(favorites_.begin(), favorites_.end());
  const auto make_keys = [&](const RomEntry& game) {
    Keys keys;
    keys.sort_key = title::sort_key(game.title);
    keys.folded_title = text::ascii_lowercase(game.title);
    keys.folded_display_title = text::ascii_lowercase(title::display_title(game.title));
    keys.last_played = game.last_played;
    keys.system = game.system;
    keys.favorite = favorite_ids.contains(game.id);
    return keys;
  };

  if (favorites_moved) {
    for (std::size_t i = 0; i < known; ++i) keys_[i].favorite = favorite_ids.contains(games[i].id);
  }

  std::sort(changed_.begin(), changed_.end());
  changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
  std::vector<std::uint32_t> placed = std::move(changed_);
  changed_.clear();
  for (std::uint32_t index : placed) keys_[index] = make_keys(games[index]);
  keys_.reserve(games.size());
  for (std::size_t i = known; i < games.size(); ++i) {
    keys_.push_back(make_keys(games[i]));
    placed.push_back(static_cast<std::uint32_t>(i));
  }
  if (placed.empty()) return;

  const auto less = [this](std::uint32_t a, std::uint32_t b) { return before(a, b); };
  if (placed.size() > MENDS_BEFORE_RESORT || placed.size() * 4 > keys_.size()) {
    order_.resize(keys_.size());
    std::iota(order_.begin(), order_.end(), 0u);
    std::sort(order_.begin(), order_.end(), less);
    return;
  }
  // Changed games leave their old places first: their keys are new, so the
  // order no longer tells where they are.
  std::vector<bool> moving(keys_.size(), false);
  for (std::uint32_t index : placed) moving[index] = true;
  std::erase_if(order_, [&](std::uint32_t index) { return moving[index]; });
  for (std::uint32_t index : placed) {
    order_.insert(std::upper_bound(order_.begin(), order_.end(), index, less), index);
  }
}

bool DisplayOrder::passes(const Keys& keys, const CollectionFilter& filter,
                          const std::string& needle) const {
  if (filter.favorites_only && !keys.favorite) return false;
  if (filter.system && keys.system != *filter.system) return false;
  if (needle.empty()) return true;
  return contains(keys.folded_title, needle) || contains(keys.folded_display_title, needle);
}

std::vector<std::size_t> DisplayOrder::filtered(const std::vector<RomEntry>& games,
                                                std::uint64_t generation,
                                                const std::vector<std::string>& favorites,
                                                const CollectionFilter& filter) {
  sync(games, generation, favorites);
  // ASCII-only folding, so that typing never changes what a non-Latin letter
  // matches.
  std::string needle = text::ascii_lowercase(text::trim_whitespace(filter.query));
  const bool same_rest = answered_ && answer_favorites_only_ == filter.favorites_only &&
                         answer_system_ == filter.system;
  if (same_rest && needle == answer_needle_) return answer_;

  std::vector<std::size_t> answer;
  if (same_rest && needle.find(answer_needle_) != std::string::npos) {
    // A longer search only matches games the shorter one matched.
    answer.reserve(answer_.size());
    for (std::size_t index : answer_)
      if (passes(keys_[index], filter, needle)) answer.push_back(index);
  } else {
    answer.reserve(order_.size());
    for (std::uint32_t index : order_)
      if (passes(keys_[index], filter, needle)) answer.push_back(index);
  }
  answered_ = true;
  answer_favorites_only_ = filter.favorites_only;
  answer_system_ = filter.system;
  answer_needle_ = std::move(needle);
  answer_ = answer;
  return answer;
}

}  // namespace rom_manager
