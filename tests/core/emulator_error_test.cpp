/*
 * Builds one error of each kind listed and compares its text() with the full sentence a user would
 * read. Some sentences are put together from the variant's fields, while SaveFailed and message()
 * pass their text through unchanged.
 */
#include "core/emulator_error.h"

#include <gtest/gtest.h>

using core::emulator::EmulatorError;
using libretro::core::CoreError;

namespace {

TEST(EmulatorErrorTest, EveryVariantShowsItsSentence) {
  // System names come from label(), so a renamed system does not break these cases. The Core case
  // expects the wrapped CoreError's text with nothing added.
  const std::pair<EmulatorError, std::string> cases[] = {
      {EmulatorError::NoCore{rom_manager::System::Nes},
       "no libretro core configured for " +
           std::string(rom_manager::label(rom_manager::System::Nes))},
      {EmulatorError::BiosRequired{"sega_101.bin", "Add it to the BIOS folder."},
       "BIOS required: sega_101.bin — Add it to the BIOS folder."},
      {EmulatorError::NotAGame{"/games/x.nes", {rom_manager::System::Nes}},
       "/games/x.nes: not a " + std::string(rom_manager::label(rom_manager::System::Nes)) +
           " game file"},
      {EmulatorError::SaveRead{"/saves/id/mgba.srm", io::Error(io::ErrorKind::Other, "boom")},
       "could not read the game's save /saves/id/mgba.srm: boom"},
      {EmulatorError::SaveFailed{"Could not save Tetris: disk full"},
       "Could not save Tetris: disk full"},
      {EmulatorError::message("The emulator worker stopped unexpectedly."),
       "The emulator worker stopped unexpectedly."},
      {EmulatorError::Core{CoreError(CoreError::StatesUnsupported{})},
       "core does not support save states"},
  };
  for (const auto& [error, text] : cases) EXPECT_EQ(error.text(), text);
}

}  // namespace
