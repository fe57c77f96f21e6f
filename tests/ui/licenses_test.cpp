// The licence list's rows: how the notice's lines break, the visible range
// arithmetic and the list height.

#include "ui/licenses.h"

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SFNT_NAMES_H
#include FT_TRUETYPE_IDS_H
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "ui/fonts/embedded.h"

namespace {

namespace licenses = ui::licenses;
using Rows = std::vector<std::string>;

// Compares licence rows with literal expectations, then checks the real notice against the fonts
// it describes. rows_of copies the views from build_rows into strings, which the table of
// line-breaking cases compares. The notice tests read the one embedded document, first through the
// shared ROWS and then by searching it for the names and versions that face_name reads from the
// font bytes. The last two tests check the scrolling arithmetic on plain numbers.
Rows rows_of(std::string_view text) {
  Rows rows;
  for (std::string_view row : licenses::build_rows(text)) rows.emplace_back(row);
  return rows;
}

std::string letters(std::size_t n, char c = 'a') { return std::string(n, c); }

// The 85th character counts only as a place to break: a space there ends a row of 84 and is itself
// dropped. What follows is kept even when it is empty, hence the "" row in the second case.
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
         // The string fill constructor repeats a single char, so the two-byte letters are appended
         // in a loop: 84 letters, 168 bytes.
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
  // Equal addresses show that both calls return the same stored list, not a new split.
  EXPECT_EQ(&first, &licenses::ROWS.rows());
  ASSERT_GT(first.size(), 100u);
  // Views into the embedded text, never copies.
  for (std::string_view row : {first.front(), first[first.size() / 2], first.back()}) {
    // The first, middle and last rows must begin and end within the document's own bytes.
    EXPECT_GE(row.data(), document.data());
    EXPECT_LE(row.data() + row.size(), document.data() + document.size());
  }
}

// A face's family name and the number of its version string ("Version
// 4.001;git-..." gives "4.001"), read from its name table.
struct FaceName {
  // Both stay empty if FreeType cannot start or open the face; version also stays empty if no
  // version entry holds a digit.
  std::string family, version;
};
FaceName face_name(std::span<const std::uint8_t> bytes) {
  FaceName name;
  FT_Library library = nullptr;
  if (FT_Init_FreeType(&library) != 0) return name;
  FT_Face face = nullptr;
  // FreeType reads the caller's bytes in place, so they must stay alive until FT_Done_Face.
  if (FT_New_Memory_Face(library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &face) ==
      0) {
    // family_name can be null, which a std::string must not be built from.
    name.family = face->family_name ? face->family_name : "";
    for (FT_UInt i = 0; i < FT_Get_Sfnt_Name_Count(face); ++i) {
      FT_SfntName entry;
      if (FT_Get_Sfnt_Name(face, i, &entry) != 0 || entry.name_id != TT_NAME_ID_VERSION_STRING)
        continue;
      // Windows names are UTF-16BE; the version string is ASCII.
      std::string text;
      const bool wide = entry.platform_id == TT_PLATFORM_MICROSOFT;
      // In UTF-16BE the low byte comes second, so wide text starts at byte 1 and steps by 2: 00 34
      // 00 2E gives "4.". The entry has no terminating zero, so string_len sets the end.
      for (FT_UInt k = wide ? 1 : 0; k < entry.string_len; k += wide ? 2 : 1)
        text += static_cast<char>(entry.string[k]);
      const std::size_t start = text.find_first_of("0123456789");
      if (start == std::string::npos) continue;
      // For "Version 4.001;git" start is 8 and the search stops at 13, so 5 characters are taken.
      // If the number runs to the end, the search gives npos and substr cuts the length to what is
      // left.
      name.version = text.substr(start, text.find_first_not_of("0123456789.", start) - start);
      break;
    }
    // The face belongs to the library, so it is released first; its names are already copied into
    // strings.
    FT_Done_Face(face);
  }
  FT_Done_FreeType(library);
  return name;
}

TEST(LicenceNotice, ListsEveryBuiltInFaceAtItsVersionWithItsOpenFontLicence) {
  const std::string_view document = licenses::document();
  const std::span<const std::uint8_t> faces[] = {ui::fonts::embedded::ui_sans(),
                                                 ui::fonts::embedded::ui_strong(),
                                                 ui::fonts::embedded::arcade_display()};
  for (const auto& bytes : faces) {
    const FaceName face = face_name(bytes);
    ASSERT_FALSE(face.family.empty());
    ASSERT_FALSE(face.version.empty()) << face.family;
    // The component line, its licence and source line, and the licence text
    // under a heading naming the face.
    const std::string entry = face.family + " (font) " + face.version + "\n    OFL-1.1  https://";
    EXPECT_NE(document.find(entry), std::string_view::npos) << entry;
    const std::size_t heading = document.find("\n" + face.family + " (font) (npm package ");
    ASSERT_NE(heading, std::string_view::npos) << face.family;
    // Limits the search to 6000 bytes from this face's heading, so licence text far away in the
    // notice does not count.
    const std::string_view text = document.substr(heading, 6000);
    EXPECT_NE(text.find("Copyright 20"), std::string_view::npos) << face.family;
    EXPECT_NE(text.find("SIL OPEN FONT LICENSE Version 1.1"), std::string_view::npos)
        << face.family;
  }
  EXPECT_EQ(face_name(faces[0]).family, "Inter");
  EXPECT_EQ(face_name(faces[0]).version, "4.001");
  EXPECT_EQ(face_name(faces[2]).family, "Pixelify Sans");
  EXPECT_EQ(face_name(faces[2]).version, "1.000");
  // No face the program does not bundle, and CR LF licence files arrive
  // with plain line feeds.
  EXPECT_EQ(document.find("DotGothic16"), std::string_view::npos);
  EXPECT_EQ(document.find('\r'), std::string_view::npos);
}

// The row height is 10 and last is exclusive. In the third case the plain range would be 995 to
// 1006; it passes 1000 by 6, so both ends move back by 6 to 989 and 1000.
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

// 300 - 190 = 110 is raised to 160, 350 meets the lower limit exactly, and 2000 - 190 = 1810 is
// cut to 560.
TEST(LicenceRows, ListHeightIsTheScreenLess190Within160And560) {
  EXPECT_EQ(licenses::list_height(300), 160);
  EXPECT_EQ(licenses::list_height(350), 160);
  EXPECT_EQ(licenses::list_height(500), 310);
  EXPECT_EQ(licenses::list_height(2000), 560);
}

}  // namespace
