// The shelf's texts and bar geometry, without a display.

#include "ui/status_shelf.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

namespace shelf = ui::status_shelf;

TEST(StatusShelfText, ProgressTextCutsLongDetailsAndRoundsThePercentage) {
  // Forty characters is the longest detail shown whole. At 41 the text keeps 39 and adds the
  // ellipsis, so the result is again 40 characters long.
  const std::string forty(40, 'a');
  const std::string forty_one = forty + "b";
  // A missing fraction leaves the percentage out, while 0.0 still prints 0%. Fractions outside 0
  // to 1 are clamped, so 1.7 reads 100% and -1.0 reads 0%.
  struct Case {
    shelf::Progress progress;
    std::string expected;
  } cases[] = {
      {{"Preparing import", "", std::nullopt, false}, "Preparing import"},
      {{"Copying", forty, std::nullopt, false}, "Copying · " + forty},
      {{"Copying", forty_one, std::nullopt, false}, "Copying · " + std::string(39, 'a') + "…"},
      // Characters, not bytes: 41 two-byte letters are cut to 39 of them.
      {{"Copying", [] { std::string s; for (int i = 0; i < 41; ++i) s += "é"; return s; }(),
        std::nullopt, false},
       [] { std::string s = "Copying · "; for (int i = 0; i < 39; ++i) s += "é"; return s + "…"; }()},
      {{"Unpacking", "game.zip", 0.0f, false}, "Unpacking · game.zip  ·  0%"},
      {{"Unpacking", "", 0.001f, false}, "Unpacking  ·  0%"},
      {{"Unpacking", "", 0.5f, false}, "Unpacking  ·  50%"},
      {{"Unpacking", "", 1.7f, false}, "Unpacking  ·  100%"},
      {{"Unpacking", "", -1.0f, false}, "Unpacking  ·  0%"},
  };
  for (const Case& c : cases) EXPECT_EQ(shelf::progress_text(c.progress), c.expected);
}

TEST(StatusShelfText, ImportFolderLineCountsEachKindOnlyWhenPresent) {
  // Only the counts by kind are set, so the line has to be built from them and not from total or
  // pending. Singular or plural is chosen for each count separately, and the order is fixed:
  // games, BIOS, unsupported, duplicates.
  rom_manager::inbox::InboxScan mixed;
  mixed.new_items = 1;
  mixed.bios = 2;
  mixed.unrecognized = 3;
  EXPECT_EQ(shelf::import_folder_summary(mixed),
            "1 game  ·  2 BIOS files  ·  3 unsupported files");
  rom_manager::inbox::InboxScan singles;
  singles.bios = 1;
  singles.unrecognized = 1;
  singles.in_library = 1;
  EXPECT_EQ(shelf::import_folder_summary(singles),
            "1 BIOS file  ·  1 unsupported file  ·  1 duplicate");
  rom_manager::inbox::InboxScan duplicates;
  duplicates.new_items = 2;
  duplicates.in_library = 4;
  EXPECT_EQ(shelf::import_folder_summary(duplicates), "2 games  ·  4 duplicates");
}

TEST(StatusShelfBar, AnyProgressShowsAtLeastSixPixelsAndTheSegmentStaysInside) {
  EXPECT_EQ(shelf::filled_width(0.0f, 300), 0.0f);
  // 0.001 of 300 is 0.3, which is raised to the minimum of 6; exactly zero stays at 0, and 2.0 is
  // held to the full 300.
  EXPECT_EQ(shelf::filled_width(0.001f, 300), 6.0f);
  EXPECT_EQ(shelf::filled_width(0.5f, 300), 150.0f);
  EXPECT_EQ(shelf::filled_width(2.0f, 300), 300.0f);
  // The moving segment is 84 wide, so its left edge may range from 0 to 216. The share 0.28 is
  // repeated here and has to match the one swing_offset uses.
  const float segment = 0.28f * 300;
  for (double t = 0; t < 8; t += 0.25) {
    const float left = shelf::swing_offset(t, 300);
    EXPECT_GE(left, 0.0f);
    EXPECT_LE(left + segment, 300.0f + 1e-3f);
  }
  // At time zero the segment starts centred, with its left edge at 108.
  EXPECT_FLOAT_EQ(shelf::swing_offset(0, 300), 0.5f * (300 - segment));
}

}  // namespace
