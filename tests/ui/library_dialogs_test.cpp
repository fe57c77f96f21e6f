// The classify dialog's system buttons: the twelve in their order, the
// suggested one marked, and a suggestion outside the twelve still offered.

#include "ui/library_dialogs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using rom_manager::System;
using ui::library_dialogs::classify_buttons;
using ui::library_dialogs::trimmed;

// Checks classify_buttons and trimmed by their return values alone, without drawing a dialog. The
// labels helper reduces a button list to its texts in order, so that one comparison covers count,
// order and wording. Where the marking or the system matters, the tests read the buttons
// themselves.
std::vector<std::string> labels(System suggested) {
  std::vector<std::string> out;
  for (const auto& button : classify_buttons(suggested)) out.push_back(button.label);
  return out;
}

TEST(ClassifyButtons, TwelveSystemsInOrderWithTheSuggestedOneMarked) {
  const std::vector<std::string> twelve = {"Neo Geo",
                                           "NES",
                                           "SNES",
                                           "Mega Drive / Genesis",
                                           "PlayStation",
                                           "Game Boy",
                                           "Game Boy Advance",
                                           "Nintendo 64",
                                           "PlayStation Portable",
                                           "Dreamcast",
                                           "Sega Saturn",
                                           "Atari 2600"};
  // Unknown adds no thirteenth button and puts "(suggested)" on none of the twelve.
  EXPECT_EQ(labels(System::Unknown), twelve);

  const auto buttons = classify_buttons(System::Psp);
  // Stops the test on a wrong count, because buttons[8] below would otherwise read out of range.
  ASSERT_EQ(buttons.size(), 12u);
  for (const auto& button : buttons) {
    // Compared in both directions: the Psp button must carry the flag and the other eleven must
    // not.
    EXPECT_EQ(button.suggested, button.system == System::Psp) << button.label;
  }
  EXPECT_EQ(buttons[8].label, "PlayStation Portable (suggested)");
  EXPECT_EQ(buttons[8].system, System::Psp);
}

TEST(ClassifyButtons, ASuggestionOutsideTheTwelveComesLastSoItCanBeChosen) {
  const auto buttons = classify_buttons(System::GameGear);
  ASSERT_EQ(buttons.size(), 13u);
  EXPECT_EQ(buttons.back().system, System::GameGear);
  EXPECT_EQ(buttons.back().label, "Game Gear (suggested)");
  EXPECT_TRUE(buttons.back().suggested);
  // Stops before the last button: with 13 buttons, i runs from 0 to 11.
  for (std::size_t i = 0; i + 1 < buttons.size(); ++i) EXPECT_FALSE(buttons[i].suggested);
}

TEST(EditName, TrimmedOfWhiteSpaceOnBothSides) {
  EXPECT_EQ(trimmed("  Zelda  "), "Zelda");
  EXPECT_EQ(trimmed("\tA Link\n"), "A Link");
  // Nothing but white space leaves an empty string.
  EXPECT_EQ(trimmed(" \t "), "");
  EXPECT_EQ(trimmed(""), "");
}

}  // namespace
