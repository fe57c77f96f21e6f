#pragma once

// The display titles of the known Neo Geo sets: a static table sorted by set
// name and searched by binary search, so nothing is built at start-up.

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace rom_manager::neogeo_titles {

struct TitleRow {
  std::string_view set_name;
  std::string_view title;
};

inline constexpr std::size_t TITLE_COUNT = 651;

// Sorted ascending by set name in byte order; set names are unique.
extern const std::array<TitleRow, TITLE_COUNT> TITLES;

// The title with its catalogue groups ("(NGM-043 ~ NGH-043)") removed and
// its spacing tidied; the title itself when nothing would be left.
std::string clean_title(std::string_view title);

// The cleaned title of a set name (exact bytes), when the table has it.
std::optional<std::string> title_for(std::string_view set_name);

}  // namespace rom_manager::neogeo_titles
