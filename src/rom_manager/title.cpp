/*
 * Reduces a raw title to a base name and bracketed tags, and builds the shown and sorting forms
 * from that base. Sorting starts from the display form, so a change to tag stripping or article
 * handling also changes the sort order.
 */
#include "rom_manager/title.h"

#include <array>

#include "text/unicode.h"

namespace rom_manager::title {

SplitTitle split_tags(std::string_view title) {
  std::string_view rest = text::trim_whitespace(title);
  std::vector<std::string_view> collected;
  while (!rest.empty()) {
    char opener;
    if (rest.back() == ')') {
      opener = '(';
    } else if (rest.back() == ']') {
      opener = '[';
    } else {
      break;
    }
    // Groups do not nest: the last opener starts the group.
    const std::size_t open = rest.rfind(opener);
    // A closing bracket with no opener, as in "Foo)", stays in the base.
    if (open == std::string_view::npos) break;
    const std::string_view before = rest.substr(0, open);
    // A title that is nothing but a group keeps it as its base.
    if (text::trim_whitespace(before).empty()) break;
    // Drops both brackets: in "Foo (USA)" size 9 and open 4 leave 3 characters, "USA".
    collected.push_back(text::trim_whitespace(rest.substr(open + 1, rest.size() - open - 2)));
    rest = text::trim_whitespace_end(before);
  }
  // Groups were taken from the end backwards, so reversing restores title order.
  return SplitTitle{rest, std::vector<std::string_view>(collected.rbegin(), collected.rend())};
}

std::string move_article_to_front(std::string_view part) {
  const std::string_view trimmed = text::trim_whitespace(part);
  for (std::string_view article : {"The", "A", "An"}) {
    const std::size_t ending = article.size() + 2;  // ", " + article
    // Also keeps the unsigned subtraction below from wrapping.
    if (trimmed.size() < ending) continue;
    const std::string_view tail = trimmed.substr(trimmed.size() - ending);
    if (tail.substr(0, 2) == ", " && tail.substr(2) == article) {
      std::string moved(article);
      moved += ' ';
      moved += trimmed.substr(0, trimmed.size() - ending);
      return moved;
    }
  }
  return std::string(trimmed);
}

// Articles move within each " - " segment: "Zelda, The - Link, A" becomes "The Zelda: A Link".
std::string display_title(std::string_view title) {
  const std::string_view base = split_tags(title).base;
  static constexpr std::string_view SEPARATOR = " - ";
  std::string shown;
  std::size_t start = 0;
  while (true) {
    const std::size_t at = base.find(SEPARATOR, start);
    if (start > 0) shown += ": ";
    shown += move_article_to_front(
        base.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start));
    if (at == std::string_view::npos) break;
    start = at + SEPARATOR.size();
  }
  return shown;
}

std::string sort_key(std::string_view title) {
  std::string key = text::unicode_lowercase(display_title(title));
  // Only one article goes, so "the a-team" sorts under "a-team".
  for (std::string_view article : {"the ", "a ", "an "}) {
    // The article's trailing space keeps "theme park" whole.
    if (key.starts_with(article)) {
      key.erase(0, article.size());
      break;
    }
  }
  return key;
}

}  // namespace rom_manager::title
