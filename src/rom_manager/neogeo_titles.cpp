/*
 * Looks up the title of a set and tidies it for display. title_for finds the table row and hands
 * its title to clean_title, which cuts the catalogue groups, collapses white space and then trims
 * loose separators. That order matters, because cutting a group can leave a double blank or a
 * dangling dash.
 */
#include "rom_manager/neogeo_titles.h"

#include <algorithm>

#include "text/unicode.h"

namespace rom_manager::neogeo_titles {
namespace {

std::string ascii_uppercase(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// A parenthesised group that only carries catalogue numbers: it starts with
// one, or names both the cartridge (NGM) and the home (NGH) number.
bool is_catalogue_group(std::string_view inside) {
  const std::string upper = ascii_uppercase(inside);
  const std::string_view u = upper;
  if (u.starts_with("NGM-") || u.starts_with("NGH-")) return true;
  // Both numbers are needed here, so "(set 2, NGM-043)" stays in the title.
  return u.find("NGM-") != std::string_view::npos && u.find("NGH-") != std::string_view::npos;
}

std::string without_catalogue_groups(std::string_view title) {
  std::string out;
  out.reserve(title.size());
  std::size_t i = 0;
  while (i < title.size()) {
    if (title[i] == '(') {
      const auto close = title.find(')', i + 1);
      if (close != std::string_view::npos &&
          is_catalogue_group(title.substr(i + 1, close - i - 1))) {
        i = close + 1;
        continue;
      }
    }
    // When a group is kept, only its '(' is copied here and the scan goes on inside it. An
    // unclosed '(' stays as plain text.
    out.push_back(title[i]);
    ++i;
  }
  return out;
}

std::string joined_by_blanks(std::string_view text) {
  std::string out;
  for (std::string_view piece : text::split_whitespace(text)) {
    if (!out.empty()) out.push_back(' ');
    out.append(piece);
  }
  return out;
}

}  // namespace

std::string clean_title(std::string_view title) {
  // "Foo - (NGM-043 ~ NGH-043)" becomes "Foo -" here and "Foo" after the trim.
  const std::string joined = joined_by_blanks(without_catalogue_groups(title));
  // After joining, the only white space left is single blanks.
  constexpr std::string_view TRIMMED = " -/";
  const auto first = joined.find_first_not_of(TRIMMED);
  if (first == std::string::npos) return std::string(title);
  const auto last = joined.find_last_not_of(TRIMMED);
  return joined.substr(first, last - first + 1);
}

std::optional<std::string> title_for(std::string_view set_name) {
  const auto row =
      std::lower_bound(TITLES.begin(), TITLES.end(), set_name,
                       [](const TitleRow& r, std::string_view name) { return r.set_name < name; });
  // For an absent name lower_bound stops at the next greater one, hence the equality test.
  if (row == TITLES.end() || row->set_name != set_name) return std::nullopt;
  return clean_title(row->title);
}

}  // namespace rom_manager::neogeo_titles
