// The command line, without a display.

#include "startup/cli.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using startup::cli::CommandLine;

TEST(CommandLine, FlagsAreWholeStringsAndImportTakesTheNextArgumentWhateverItIs) {
  struct Case {
    std::vector<std::string_view> args;
    // Filled by position: the paths, then whether to play, then whether to report the core
    // inventory.
    CommandLine expected;
  } cases[] = {
      {{}, {}},
      {{"a", "--import", "-x", "--play", "b"}, {{"a", "-x", "b"}, true, false}},
      {{"--import", "", "", "--play", "--play"}, {{"", ""}, true, false}},
      {{"--import", "--play"}, {{"--play"}, false, false}},
      {{"--core-inventory", "--play", "game.nes"}, {{"game.nes"}, true, true}},
      {{"a", "a"}, {{"a", "a"}, false, false}},
      // Bytes that are not UTF-8 name their file as they are.
      {{"\xff\xfe.nes"}, {{"\xff\xfe.nes"}, false, false}},
  };
  // In the second case "-x" follows --import and so is a path, while the later --play is still a
  // flag. In the fourth, --import takes "--play" itself, so play stays false.
  for (const Case& c : cases) {
    auto line = startup::cli::parse(c.args);
    ASSERT_TRUE(line) << line.error().message;
    // front() on an empty vector is undefined, so the case without arguments gets a name of its
    // own.
    EXPECT_EQ(*line, c.expected) << (c.args.empty() ? "(none)" : c.args.front());
  }
}

TEST(CommandLine, AnUnknownFlagOrAMissingImportPathIsAnErrorWhateverCameBefore) {
  struct Case {
    std::vector<std::string_view> args;
    std::string message;
  } cases[] = {
      {{"a", "--import"}, "[cli] --import requires a path"},
      {{"--play", "--import=x"}, "[cli] unknown flag: --import=x"},
      {{"-p"}, "[cli] unknown flag: -p"},
      {{"-"}, "[cli] unknown flag: -"},
      {{"--core-inventory", "--Play"}, "[cli] unknown flag: --Play"},
      {{"-x", "--import"}, "[cli] unknown flag: -x"},
  };
  // Arguments are judged left to right and the first error wins: "-x" is reported before the
  // --import that lacks its path. Flags are case-sensitive, and a lone "-" is an unknown flag, not
  // a path.
  for (const Case& c : cases) {
    auto line = startup::cli::parse(c.args);
    ASSERT_FALSE(line) << c.message;
    EXPECT_EQ(line.error().message, c.message);
  }
}

}  // namespace
