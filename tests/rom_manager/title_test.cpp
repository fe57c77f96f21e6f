#include "rom_manager/title.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "text/unicode.h"

namespace rom_manager::title {
namespace {

TEST(Title, SplitTagsTable) {
  struct Case {
    std::string title;
    std::string base;
    std::vector<std::string> tags;
  };
  const std::vector<Case> cases = {
      {"  Game (USA) (Rev 1) [b]  ", "Game", {"USA", "Rev 1", "b"}},
      {"(Prototype)", "(Prototype)", {}},
      {"Game ()", "Game", {""}},
      {"Game (  Europe  )", "Game", {"Europe"}},
      // Groups do not nest: the last opener starts the group.
      {"Name (Disc 1 (A))", "Name (Disc 1", {"A)"}},
      // A mismatched group ends the splitting at once.
      {"Name [Hack)", "Name [Hack)", {}},
      {"Name (USA) [Hack)", "Name", {"USA) [Hack"}},
      {"Name (Beta) extra", "Name (Beta) extra", {}},
      {"Quest, The - Tower of Dawn (Europe) [!]", "Quest, The - Tower of Dawn", {"Europe", "!"}},
      // Unicode white space is trimmed too (no-break space, ideographic space).
      {"\u00a0Spiel\u3000(Germany)\u00a0", "Spiel", {"Germany"}},
      {"", "", {}},
      {"   ", "", {}},
  };
  for (const Case& c : cases) {
    const SplitTitle split = split_tags(c.title);
    EXPECT_EQ(split.base, c.base) << c.title;
    EXPECT_EQ(std::vector<std::string>(split.tags.begin(), split.tags.end()), c.tags) << c.title;
  }
}

TEST(Title, DisplayTitleTable) {
  struct Case {
    std::string title;
    std::string shown;
  };
  const std::vector<Case> cases = {
      {"Quest, The - Tower of Dawn (Europe) [!]", "The Quest: Tower of Dawn"},
      {"Crown of Ash, A", "A Crown of Ash"},
      {"Apple, An (USA)", "An Apple"},
      // The article test is case-sensitive.
      {"Tower, the", "Tower, the"},
      {"Title - Sub - Part", "Title: Sub: Part"},
      {"Game (USA) (Rev 1) [b]", "Game"},
      {"(Prototype)", "(Prototype)"},
      {"", ""},
      // Whatever stood before the comma stays.
      {"Quest , The", "The Quest "},
      {"Mission - Island, The", "Mission: The Island"},
      {"Theme", "Theme"},
      {"Hyphen-ated - Part", "Hyphen-ated: Part"},
  };
  for (const Case& c : cases) EXPECT_EQ(display_title(c.title), c.shown) << c.title;
}

TEST(Title, MoveArticleToFront) {
  EXPECT_EQ(move_article_to_front("  Quest, The  "), "The Quest");
  EXPECT_EQ(move_article_to_front("Quest,The"), "Quest,The");
  EXPECT_EQ(move_article_to_front(", A"), "A ");
  EXPECT_EQ(move_article_to_front("Plain"), "Plain");
}

TEST(Title, SortKeyTable) {
  struct Case {
    std::string title;
    std::string key;
  };
  const std::vector<Case> cases = {
      {"The Game", "game"},
      {"Game, The", "game"},
      {"An Apple", "apple"},
      {"Anteater", "anteater"},
      {"A Crown of Ash", "crown of ash"},
      {"Crown of Ash, A (USA)", "crown of ash"},
      // Only one article goes.
      {"The A Team", "a team"},
      {"Quest, The - Tower of Dawn (Europe)", "quest: tower of dawn"},
      // Full Unicode lower-casing: ASCII folding or towlower get these wrong.
      {"ΟΔΟΣ", "οδος"},
      {"ÀB", "àb"},
      {"ÉCOLE, THE", "école, the"},
  };
  for (const Case& c : cases) EXPECT_EQ(sort_key(c.title), c.key) << c.title;
}

TEST(UnicodeText, TrimAndLowercase) {
  EXPECT_EQ(text::trim_whitespace("\t\n\u2003 x y \u2028"), "x y");
  EXPECT_EQ(text::trim_whitespace_end(" x \u0085"), " x");
  EXPECT_EQ(text::trim_whitespace_start("\u00a0x "), "x ");
  // Invalid bytes are not white space and survive the trim.
  EXPECT_EQ(text::trim_whitespace(" \xff "), "\xff");
  EXPECT_EQ(text::unicode_lowercase("ΣΊΣΥΦΟΣ"), "σίσυφος");
  // Growth: U+0130 becomes "i" and a combining dot.
  EXPECT_EQ(text::unicode_lowercase("\u0130\u0130\u0130"), "i\u0307i\u0307i\u0307");
  EXPECT_EQ(text::unicode_lowercase("A\xff"
                                    "B"),
            "a\uFFFDb");
  EXPECT_EQ(text::unicode_lowercase(""), "");
}

}  // namespace
}  // namespace rom_manager::title
