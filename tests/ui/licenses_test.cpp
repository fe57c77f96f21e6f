// The licence list's rows: how the notice's lines break, the visible range
// arithmetic and the list height.

#include "ui/licenses.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

namespace licenses = ui::licenses;
using Rows = std::vector<std::string>;

Rows rows_of(std::string_view text) {
  Rows rows;
  for (std::string_view row : licenses::build_rows(text)) rows.emplace_back(row);
  return rows;
}

std::string letters(std::size_t n, char c = 'a') { return std::string(n, c); }

TEST(LicenceRows, LinesBreakAtTheLastSpaceWithinTheFirst85Characters) {
  struct Case {
    std::string name, text;
    Rows rows;
  } cases[] = {
      {"exactly 84", letters(84), {letters(84)}},
      {"85 with a space as the 85th", letters(84) + " ", {letters(84), ""}},
      {"200 without a space", letters(200, 'x'), {letters(200, 'x')}},
      {"break keeps the next row's own spaces, adds no indentation",
       letters(84) + "  x",
       {letters(84), " x"}},
      {"indentation is not a place to break", "    " + letters(120), {"    " + letters(120)}},
      {"an indented paragraph's continuation is not indented",
       "    " + letters(70) + " " + letters(30),
       {"    " + letters(70), letters(30)}},
      {"a long line breaks more than once",
       letters(84) + " " + letters(84) + " " + letters(3),
       {letters(84), letters(84), letters(3)}},
      // Characters, not bytes: 84 two-byte letters are one row.
      {"characters are counted, not bytes",
       [] {
         std::string s;
         for (int i = 0; i < 84; ++i) s += "\xC3\xA9";
         return s;
       }(),
       {[] {
         std::string s;
         for (int i = 0; i < 84; ++i) s += "\xC3\xA9";
         return s;
       }()}},
      {"CR LF, empty lines and a final line feed", "one\r\n\r\ntwo\n", {"one", "", "two"}},
      {"no final line feed", "one\ntwo", {"one", "two"}},
      {"an empty document", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(rows_of(c.text), c.rows) << c.name;
}

TEST(LicenceRows, TheNoticeIsSplitOnceIntoSlicesOfTheCompiledDocument) {
  const std::string_view document = licenses::document();
  ASSERT_GT(document.size(), 10000u);
  EXPECT_EQ(document.substr(0, 29), "CartVale third-party licenses");
  const auto& first = licenses::ROWS.rows();
  EXPECT_EQ(&first, &licenses::ROWS.rows());
  ASSERT_GT(first.size(), 100u);
  // Views into the embedded text, never copies.
  for (std::string_view row : {first.front(), first[first.size() / 2], first.back()}) {
    EXPECT_GE(row.data(), document.data());
    EXPECT_LE(row.data() + row.size(), document.data() + document.size());
  }
  // The list names the faces the program bundles.
  EXPECT_NE(document.find("Inter (font)"), std::string_view::npos);
  EXPECT_NE(document.find("DotGothic16 (font)"), std::string_view::npos);
}

TEST(LicenceRows, VisibleRangeCoversTheViewAndEndsAtTheLastRow) {
  struct Case {
    float top, bottom;
    std::size_t count, first, last;
  } cases[] = {
      {0, 100, 1000, 0, 11},           // ceil(100/10) + 1
      {95, 195, 1000, 9, 21},          // floor(9.5), ceil(19.5) + 1
      {9950, 10050, 1000, 989, 1000},  // shifted back to end at N, same length
      {0, 100, 5, 0, 5},               // fewer rows than the view holds
      {0, 100, 0, 0, 0},
  };
  for (const Case& c : cases) {
    const auto range = licenses::visible_range(c.top, c.bottom, 10, c.count);
    EXPECT_EQ(range.first, c.first) << c.top;
    EXPECT_EQ(range.last, c.last) << c.top;
  }
}

TEST(LicenceRows, ListHeightIsTheScreenLess190Within160And560) {
  EXPECT_EQ(licenses::list_height(300), 160);
  EXPECT_EQ(licenses::list_height(350), 160);
  EXPECT_EQ(licenses::list_height(500), 310);
  EXPECT_EQ(licenses::list_height(2000), 560);
}

}  // namespace
