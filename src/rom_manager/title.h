#pragma once

// Titles as imported are file-name style ("Quest, The - Tower of Dawn
// (Europe) [!]"). These functions turn them into the title every screen shows
// and the key that orders the library. Pure; nothing is cached.

#include <string>
#include <string_view>
#include <vector>

namespace rom_manager::title {

// A title split into its base and the insides of its trailing groups. Both
// are views into the text passed to split_tags.
struct SplitTitle {
  std::string_view base;
  // Trimmed insides of the trailing "(...)" and "[...]" groups, left to right.
  std::vector<std::string_view> tags;

  bool operator==(const SplitTitle&) const = default;
};

SplitTitle split_tags(std::string_view title);
// The result points into its argument: a temporary would leave it dangling.
SplitTitle split_tags(std::string&&) = delete;

// "Quest, The" → "The Quest": a trailing ", The", ", A" or ", An" (exact case)
// moved to the front; otherwise the trimmed part.
std::string move_article_to_front(std::string_view part);

// The human title: tags dropped, " - " becomes ": ", articles moved to the
// front of every piece.
std::string display_title(std::string_view title);

// The ordering key: the display title in full Unicode lower case, without one
// leading "the ", "a " or "an ".
std::string sort_key(std::string_view title);

}  // namespace rom_manager::title
